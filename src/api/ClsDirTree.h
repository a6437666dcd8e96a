// ClsDirTree: walks a local directory tree one entry at a time, breadth first: every entry of
// the base directory (files and directories interleaved, in listing order), then every entry
// of its first subdirectory, and so on in queue order. Drives the SFTP upload
// synchronisation; no public handle wraps it.
//
// Paths use '/'. Symbolic links are entries of their own and never entered (no loops). A
// directory that cannot be listed is passed over (its system error is in the log). The
// walk state changes only through BeginIterate and AdvancePosition.
//
// Every operation except the recurse and done-iterating accessors holds the object's lock.
#pragma once

#include "api/ClsBase.h"
#include "foundation/VmQueue.h"
#include "foundation/XString.h"
#include "system/FindFile.h"

namespace velmora {

class ClsDirTree : public ClsBase {
public:
    ClsDirTree();
    ~ClsDirTree() override;
    // Null when allocation fails.
    static ClsDirTree *createNewCls();

    void get_BaseDir(XString &out);
    // Stores the full path of dir with every '\' turned into '/'.
    void put_BaseDir(XString &dir);
    bool get_Recurse() const { return m_recurse; }
    void put_Recurse(bool b) { m_recurse = b; }
    bool get_DoneIterating() const { return m_done; }

    // Public methods (own log context); true when positioned on an entry.
    bool BeginIterate();
    bool AdvancePosition();
    bool beginIterate(LogBase &log);
    bool advancePosition(LogBase &log);

    bool get_IsDirectory();
    long long get_FileSize64();
    // The size when it fits in a signed 32-bit value, else 0.
    int get_FileSize32();
    // Empty when done.
    void get_FullPath(XString &out);
    void get_FullUncPath(XString &out);
    void get_RelativePath(XString &out);

private:
    // Deletes every queued directory.
    void clearQueue();
    // The current entry: "." and ".." are passed over (false); a directory is queued when
    // recurse is set; true.
    bool takeEntry();
    void fullPathOf(XString &out);

    XString m_baseDir;
    bool m_recurse;
    bool m_done;
    _vmQueue m_queue;
    _vmFindFile m_search;
    bool m_searchOpen;
    XString m_currentDir;
};

} // namespace velmora
