#pragma once

#include <QString>

// The diagnostic lines some subsystems print: one UTF-8 line on standard output, flushed at once
// so that lines keep their order with other writers of the process.
namespace StandardOutput {
void printLine(const QString &line);
}
