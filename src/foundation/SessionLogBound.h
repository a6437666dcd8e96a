// The bound of the session logs that objects keep in memory (SMTP, POP3, FTP, SSH, socket): a
// handle that keeps its connection for days must not keep every exchange of it. A log keeps
// its most recent part and drops its oldest lines.
#pragma once

namespace velmora {

class StringBuffer;

// The most an in-memory session log keeps: its last 1 MiB.
const unsigned kSessionLogMaxBytes = 1048576;

// When text is longer than maxBytes, removes its oldest lines: the cut leaves at most 7/8 of
// maxBytes (so that a log which keeps growing is cut once per maxBytes/8 appended, not at
// every append) and falls just after a line break, so the oldest line kept is whole; without
// a line break in the part kept (other than one that ends the text), the cut falls at the
// byte count. True when text was cut.
bool dropOldestLines(StringBuffer &text, unsigned maxBytes = kSessionLogMaxBytes);

} // namespace velmora
