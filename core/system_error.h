#pragma once
#include <QString>

namespace velmar {

// The reason behind an errno value, in German like the rest of the program
// (the C library speaks the system's language, which may well be English).
QString systemErrorText(int error);

}  // namespace velmar
