// The Windows name of a DOS path: the levels mapped and checked by
// WindowsNameFromDos, made absolute below the working directory with the
// \\?\ prefix, so that a path past MAX_PATH (260 characters) still opens and
// Win32 rewrites nothing in it (no trailing dots or spaces stripped, no
// device names, no '/' turned round).
#include "host/host_path.h"

#include "win32_text.h"
#include "windows_api.h"
#include "windows_name.h"

namespace kalderex::host {
namespace {

// The working directory in the \\?\ form: "C:\Games" becomes
// "\\?\C:\Games", "\\server\share" becomes "\\?\UNC\server\share".
std::string LongWorkingDirectory() {
    std::wstring directory(MAX_PATH, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length >= directory.size()) {
        directory.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    }
    directory.resize(length < directory.size() ? length : 0);
    std::string text = Utf8(directory);
    if (!text.empty() && text.back() == '\\') text.pop_back();
    if (text.starts_with("\\\\?\\")) return text;
    if (text.starts_with("\\\\")) return "\\\\?\\UNC\\" + text.substr(2);
    return "\\\\?\\" + text;
}

}  // namespace

bool HostPathFromDos(std::string_view dosText, std::string& hostPath) {
    std::string name;
    if (!WindowsNameFromDos(dosText, name)) return false;
    hostPath = LongWorkingDirectory();
    if (!name.empty()) hostPath += '\\' + name;
    return true;
}

}  // namespace kalderex::host
