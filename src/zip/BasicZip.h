// BasicZip: the small internal zip object of the subsystems that zip or unzip inside their
// own work (e-mail, web page archives): start an empty archive, open one from a file or
// memory, add entries from bytes, write to the target file or into a buffer, and list and
// inflate entries by position. No handle, no properties; reasons go to the caller's log.
//
// Writing to the file it was opened from is safe: every file write goes to a temporary file
// beside the target and replaces it only once complete, while the entries being copied are
// still read from the old file.
#pragma once

#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class ClsZip;
class DataBuffer;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class XString;

class BasicZip : public NonRefCountedObj, public VelmoraCritSec {
public:
    ~BasicZip() override;
    static BasicZip *createNewObject();

    bool newZip(XString &path, LogBase &log);
    bool openZip(XString &path, ProgressMonitor *pm, LogBase &log);
    bool openFromMemory(const unsigned char *data, unsigned n, LogBase &log);
    bool appendData(XString &name, const unsigned char *data, unsigned n, LogBase &log);
    bool writeZip(ProgressEvent *pev, LogBase &log);
    // Empties out first (also when the call fails).
    bool writeToMemory(DataBuffer &out, ProgressEvent *pev, LogBase &log);
    int get_NumEntries();
    bool isDirectoryEntry(int index);
    bool getEntryFilename(int index, XString &out);
    // Appends the entry's content after what out holds.
    bool inflateEntryToDb(int index, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    // The same, stopping as soon as the entry gives more than maxBytes bytes: then the result
    // is false, overLimit is set and out holds at most maxBytes more bytes than before. An
    // entry that lies about its size cannot make this allocate past the bound.
    bool inflateEntryToDbCapped(int index, DataBuffer &out, long long maxBytes, bool &overLimit, LogBase &log);

private:
    BasicZip() : m_zip(nullptr) {}
    BasicZip(const BasicZip &) = delete;
    BasicZip &operator=(const BasicZip &) = delete;

    ClsZip *m_zip;
};

} // namespace velmora
