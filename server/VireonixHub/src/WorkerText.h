#pragma once

#include <QString>

// Rules for the text that goes into a worker's standard input and into error texts about it.
namespace vx::hub {

// False for text that could end a record early (";-;") or end the worker ("exitPlugin"): such
// text is refused, not escaped, so that every valid record stays byte for byte.
bool safeForWorker(const QString& text);

// The text with the contents of every DatabasePassword element or attribute blanked.
QString withoutPasswords(QString text);

} // namespace vx::hub
