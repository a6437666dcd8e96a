// What the password, keyboard-interactive and public-key logins share (SshAuth.cpp,
// SshAuthPk.cpp): the facts recorded in the log's LastJsonData, the method list joined, the
// start of a USERAUTH_REQUEST, the "password" request, and the logging of a failure's list.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class SocketParams;
class SshReadParams;
class SshTransport;

namespace sshauth {

const unsigned char kServiceRequest = 5;
const unsigned char kServiceAccept = 6;
const unsigned char kUserAuthRequest = 50;
const unsigned char kUserAuthFailure = 51;
const unsigned char kUserAuthSuccess = 52;
// USERAUTH_PK_OK, USERAUTH_PASSWD_CHANGEREQ and USERAUTH_INFO_REQUEST share the number.
const unsigned char kUserAuth60 = 60;
const unsigned char kUserAuthInfoResponse = 61;

inline void recordFailure(LogBase &log, const char *reason)
{
    log.updateLastJsonData("authResult", "failed");
    log.updateLastJsonData("authFailReason", reason);
}

inline void recordSuccess(LogBase &log, const char *reason)
{
    log.updateLastJsonData("authResult", "success");
    log.updateLastJsonData("authSuccessReason", reason);
}

inline void joinMethods(const ExtPtrArraySb &methods, StringBuffer &out)
{
    out.clear();
    for (int i = 0; i < methods.getSize(); ++i) {
        if (i)
            out.appendChar(',');
        out.append(methods.strAt(i));
    }
}

// The start of a USERAUTH_REQUEST: user name, "ssh-connection" and the method.
void beginUserAuthRequest(const char *user, const char *method, DataBuffer &msg);

// Sends the "password" request: the ordinary form, or the change form when oldPw is given.
// The payload is wiped after sending.
bool sendPasswordRequest(SshTransport &t, const char *user, const char *password, const char *oldPw,
                         const char *newPw, SocketParams &sp, LogBase &log);

// Parses a USERAUTH_FAILURE, joins its list into list and logs partialName (the flag),
// "AuthList" and the two session-log lines; false when the message cannot be read.
bool logFailureList(SshTransport &t, const DataBuffer &msg, const char *partialName, StringBuffer &list,
                    bool &partial, LogBase &log);

// Reads one reply with the transport's default timeouts (WINDOW_ADJUST passed over); a failed
// read logs errorText.
bool readReply(SshTransport &t, SshReadParams &rp, const char *errorText, SocketParams &sp, LogBase &log);

} // namespace sshauth
} // namespace velmora
