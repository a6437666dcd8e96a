// The text forms that FTP servers send on the control connection, read without any socket:
// the status line of a reply (RFC 959 section 4.2), the PASV address (RFC 959 section 4.1.2),
// the EPSV port (RFC 2428 section 3), the address named by a "PORT ... (only to a.b.c.d)"
// refusal, the value of a one-line reply (SIZE, MDTM, XCRC), the quoted path of PWD
// (RFC 959 appendix II), the MDTM time (RFC 3659 section 3) and the one-time-password
// challenge of a 331 reply (RFC 2289 section 7).
//
// Every function reads only the bytes it is given and answers false (or a classification)
// for anything it does not recognise; none allocates beyond its output strings.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

// Limits of what a server's replies may grow to on the control connection.
static const unsigned int kFtpMaxReplyLine = 64 * 1024;
static const unsigned int kFtpMaxReply = 16 * 1024 * 1024;

// How one received line of a reply reads.
enum FtpLineKind {
    kFtpLineTooShort = 1,  // a first line of at most 4 bytes (CRLF included)
    kFtpLineNoCode = 2,    // a first line without three digits and a space or hyphen
    kFtpLineText = 3,      // a later line that is plain text (or a code with a hyphen)
    kFtpLineFirstMulti = 4,// a first line "ddd-": a multi-line reply begins
    kFtpLineFinal = 5,     // "ddd ": the reply's last line (or its only line)
    kFtpLineMismatch = 6   // a later "ddd " whose code differs from the first line's
};

// Classifies a line (its line end included, n bytes) of a reply. On the first line, code is
// set from the line; on later lines firstCode is the first line's code.
int ftpClassifyReplyLine(const char *line, unsigned int n, bool firstLine, int firstCode, int &code);

// The six numbers of a PASV reply: after the first "(", else after the first "MODE ", else
// (for a reply beginning "227 ") from the first digit after those four bytes. err is 3 when
// no start was found, 4 when fewer than six numbers read, 5 when a number is outside 0..255.
bool ftpParsePasvReply(const StringBuffer &replyUpper, int h[4], int &port, int &err);

// The port of an EPSV reply "(<d><d><d>port<d>)" for any delimiter d. err is the number of
// full stops of the message "Unrecognized EPSV reply" that names the failure (1 no "(",
// 2 no ")" or too short, 3 no number, 4 too few delimiters).
bool ftpParseEpsvReply(const StringBuffer &reply, int &port, int &err);

// The dotted address of "I won't open a connection to ... (only to a.b.c.d)": true when the
// text after "(only to " (closing parentheses removed, trimmed) holds exactly three dots.
bool ftpParsePortOnlyTo(const StringBuffer &reply, StringBuffer &address);

// The text after the first space of the reply's last line (the reply trimmed), leading
// spaces skipped, trimmed; empty when that line has no space.
void ftpReplyValue(const StringBuffer &reply, StringBuffer &value);

// The text between the first and second '"' of a PWD reply; false without two quotes.
// RFC 959 doubles a quote inside the path; a doubled quote is taken as one.
bool ftpParsePwdReply(const StringBuffer &reply, StringBuffer &path);

// The fields of an MDTM reply read from its fifth byte as YYYYMMDDhhmmss; the number of
// fields read (6 when the whole time was there).
int ftpParseMdtmReply(const StringBuffer &reply, int f[6]);

// A 331 reply asking for a one-time password: holds "otp-md" or "otp-sha1" and "required for
// skey" (any case), and from the first "otp-md" (else "otp-sha1") reads algorithm word, count
// and seed. False when it does not ask or does not read as three fields.
bool ftpParseOtpChallenge(const StringBuffer &reply, StringBuffer &algorithm, int &count, StringBuffer &seed);

// What the 1xx reply to RETR says of the file's size.
struct FtpRetrSize {
    bool zeroLength = false;    // the file is known to be empty
    bool readToEnd = false;     // the size is not to be trusted: read until the server closes
    bool patternFound = false;  // a size pattern was in the reply
    long long size = 0;         // the size found (0 when none)
};

// Reads the forms "(1234 bytes)", "(1234 Bytes)", "12.5 kbytes to", "(1234)" and the replies
// that must not be trusted (named servers, "_ bytes", "( 0 : ", an OpenVMS version after
// "Opening data connection for", MODE Z, a distrusted greeting).
void ftpParseRetrReply(const StringBuffer &reply, bool ignoreRetrSize, bool modeZ, bool openVms,
                       const StringBuffer &greeting, const StringBuffer &syst, FtpRetrSize &out);

// True when the text holds a CR, LF (or the n bytes hold a NUL): such text would end the
// command line early and start another command.
bool ftpHasLineBreak(const char *text, unsigned int n);

} // namespace velmora
