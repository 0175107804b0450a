#include "version.h"

#include <string>

const char *VersionText()
{
    static const std::string text = std::string(VersionRecord::ProductName) + ' ' + VersionRecord::ProductVersion
                                    + "\nверсия файла " + VersionRecord::FileVersion + '\n'
                                    + VersionRecord::FileDescription + '\n';
    return text.c_str();
}
