// File names and paths of the e-mail object's savers (attachments and related items): a
// name is cleaned to a plain file name, so that whatever the sender wrote into it (directory
// parts, "..", a drive, characters Windows refuses) the file is written inside the directory
// the caller named.
#pragma once

namespace velmora {

class Email2;
class LogBase;
class StringBuffer;
class XString;

class _vmEmailSavePath {
public:
    // "|" to "_", "<", ">", "*", "?" and '"' dropped, TAB to a blank, everything up to the
    // last "/" or "\" removed, ":" to "_"; "." and ".." become empty.
    static void cleanName(StringBuffer &name);
    // The trimmed directory, created with its parents when not empty ("dir" logged); inDir
    // tells whether files go into it (not for "", "." and "./"). False, logged, when it
    // cannot be created.
    static bool prepareDir(XString &dirArg, StringBuffer &dir, bool &inDir, LogBase &log);
    // The directory (when inDir), one "/", and the name.
    static void joinPath(const StringBuffer &dir, bool inDir, const StringBuffer &name, StringBuffer &path);
    // A new name in the same directory for a file that must not be replaced: the name's
    // stem, "_", four random characters and its extension; stored as the part's file name.
    // False with failMsg logged when none can be had.
    static bool makeUnique(Email2 &part, const StringBuffer &name, const StringBuffer &dir, bool inDir,
                           StringBuffer &path, const char *failMsg, LogBase &log);
};

} // namespace velmora
