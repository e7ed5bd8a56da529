/*
 * Sets XML parameters from text, with and without a schema, and checks that refused text leaves
 * the previous value in place.
 */
#include <flowbase/ParameterXML.h>

#include <testsupport/LogCapture.h>

#include <QDomElement>

#include <gtest/gtest.h>

TEST(ParameterXML, WithoutSchemaAcceptsAnyWellFormedText)
{
    ParameterXML p("cfg", QString());
    EXPECT_TRUE(p.get().isNull());
    EXPECT_EQ(p.set("<a x=\"1\"><b/></a>"), 0);
    EXPECT_EQ(p.get().toElement().tagName(), QStringLiteral("a"));
    // The text is written anew from the parsed tree, one tag per line without indentation, so it
    // differs from the input.
    EXPECT_EQ(p.getValueString().toStdString(), "<a x=\"1\">\n<b/>\n</a>\n");
    EXPECT_EQ(p.set("<a><b></a>"), -1);
    EXPECT_EQ(p.get().toElement().attribute("x"), QStringLiteral("1")); // previous value kept
    EXPECT_EQ(p.getName(), QStringLiteral("cfg"));
}

TEST(ParameterXML, ValidatesAgainstSchemaOfResourceFolderByFileName)
{
    // The folder part is dropped: the schema is taken from the resource folder.
    ParameterXML p("coeff", "/elsewhere/filtercoeff.xsd");
    EXPECT_EQ(p.set("<FilterCoefficients><FIR FilterType=\"lp\"/></FilterCoefficients>"), 0);
    vx::test::LogCapture log;
    // Well formed, but not what the schema describes.
    EXPECT_EQ(p.set("<Other/>"), -1);
    EXPECT_TRUE(log.contains("Failed to validate XMLParameter.", QtCriticalMsg));
    EXPECT_EQ(p.get().toElement().tagName(), QStringLiteral("FilterCoefficients"));

    ParameterXML missing("m", "nosuch.xsd");
    EXPECT_EQ(missing.set("<a/>"), -1);
    QDomDocument doc;
    doc.setContent(QStringLiteral("<direct/>"));
    // The element overload stores its node although the schema cannot be found; only the text
    // overload returned -1 for that.
    missing.set(doc.documentElement());
    EXPECT_EQ(missing.get().toElement().tagName(), QStringLiteral("direct"));
}
