#pragma once

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

// Logs every parser report at critical level. Holds no state and never throws, so the
// parser itself decides when to stop.
class ParserErrorHandler : public xercesc::ErrorHandler
{
public:
    ~ParserErrorHandler() override = default;
    void warning(const xercesc::SAXParseException& e) override { reportParseException(e); }
    void error(const xercesc::SAXParseException& e) override { reportParseException(e); }
    void fatalError(const xercesc::SAXParseException& e) override { reportParseException(e); }
    void resetErrors() override {}

    static void reportParseException(const xercesc::SAXParseException& e);
};
