// FtpPlan: the text forms of an FTP upload plan and of its done list.
//
// A plan is lines ended by CR LF: "c,<dir>" (change to this absolute remote directory),
// "p,<local path>,<remote name>" (upload) and "d,<dir>" (create this absolute remote
// directory). In "p," lines every "," inside a field is written "\,". The done list holds the
// plan lines carried out, each with every "\" turned into "/", one per CR LF line.
//
// Both readers take text from outside (a plan or a done list may come from a file): they never
// fail on odd bytes, only pass over what does not fit.
#pragma once

#include "foundation/StringBuffer.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

class DataBuffer;

namespace FtpPlan {

// Longest piece of a done-list line kept as one entry (longer lines give several pieces).
static const unsigned kDoneLinePiece = 3999;

// in with every "," written "\,", appended to out (cleared first).
void escapeField(const StringBuffer &in, StringBuffer &out);
// The plan's lines: every CR removed, split at LF (empty lines kept as empty entries).
void splitLines(const StringBuffer &plan, std::vector<StringBuffer> &lines);
// The two fields of a "p," line's text after the "p,": split at "," not protected by a
// backslash, each with "\," turned back into ",". False when a field is missing or empty.
bool splitPutLine(const char *rest, StringBuffer &localPath, StringBuffer &remoteName);
// The form a line is recorded in: every "\" turned into "/".
void doneForm(const StringBuffer &line, StringBuffer &out);
// Reads done-list bytes (UTF-8, a leading byte-order mark ignored, CR LF or LF line ends,
// every CR and NUL removed) into the set, each line in its done form.
void readDoneList(const DataBuffer &bytes, std::unordered_set<std::string> &done);

} // namespace FtpPlan
} // namespace velmora
