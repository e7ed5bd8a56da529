#pragma once

#include <testsupport/FakeHostService.h>
#include <testsupport/TestCertificates.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace fetchtest {

// A recording of the implant as the host delivers it: encrypted EDF+ with `channels` signals at
// 256 Hz for `seconds`, the patient code `implant` and three annotations ("BUTTON PRESSED" at
// 1 s, "Button Double Pressed" at 2 s, "APP BUTTON PRESSED" at 3 s).
QByteArray sealedRecording(const QString& implant, const QDateTime& start, int seconds, int channels = 2);
using vx::test::gzip;

// Certificates generated once per process, the TLS settings of the common configuration
// pointing at them, and a fake host started on them.
vx::test::TestCertificates& certificates();
void configureHostTls();

// The files below `folder` (recursively, relative names), for checks that nothing partial
// is left behind.
QStringList filesBelow(const QString& folder);

} // namespace fetchtest
