// WindowsVersion: predicates about the running Windows version. This platform is not
// Windows, so every predicate answers false; callers that pick a workaround for an old
// Windows release therefore take their ordinary path.
#pragma once

namespace velmora {

class WindowsVersion {
public:
    WindowsVersion() {}
    virtual ~WindowsVersion() {}
    bool isWindows7_orLower() const { return false; }
    bool isWindows9598ME() const { return false; }
    bool isWindows2003() const { return false; }
};

} // namespace velmora
