// User authentication (RFC 4252): the "ssh-userauth" service request, the "none" query for the
// server's methods, password authentication with the password change of RFC 4252 section 8,
// and keyboard-interactive authentication (RFC 4256) in one call or step by step as XML.
//
// The change form of a password is "|old|new|". Secrets (passwords, answers) travel in wiped
// buffers and never reach the log; server texts rendered as XML are escaped.
#include "ssh/SshTransport.h"

#include <vector>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "ssh/SshAuthShared.h"
#include "pubkey/SshMessage.h"
#include "xml/ClsXml.h"

namespace velmora {

using namespace sshauth;

namespace {

// A DataBuffer that wipes itself: every payload that may carry a secret.
struct SecretPayload : public DataBuffer {
    // The flag is set before anything is packed, so the buffer is already marked as secure when
    // the first secret goes in. The destructor wipes on each way out, early returns included, and
    // so the senders need no clean-up code of their own.
    SecretPayload() { m_secure = true; }
    ~SecretPayload() { secureClear(); }
};

// Writes the server's method list into the log's JSON data, one entry per method. An empty list
// writes nothing.
void recordMethods(const ExtPtrArraySb &methods, LogBase &log)
{
    // The [i] in the path refers to the index passed to setLastJsonI, so the index has to be set
    // before each update; otherwise the entries would land on the same element.
    for (int i = 0; i < methods.getSize(); ++i) {
        log.setLastJsonI(i);
        log.updateLastJsonData("authMethods.method[i]", methods.strAt(i));
    }
}

// Which password a keyboard-interactive prompt asks for when the change form is used.
bool promptWantsNewPassword(const StringBuffer &prompt)
{
    // "Enter new password:" gives true. "Password:" gives false, and buildAnswers then sends the
    // old password. A prompt that names both, such as "Old password (not the new password):", also
    // counts as asking for the old one.
    const bool hasOld = prompt.containsSubstringNoCase("old password");
    const bool hasNew = prompt.containsSubstringNoCase("new password");
    return hasNew && !hasOld;
}

// Reads the fields of a USERAUTH_INFO_REQUEST. errors: the seven texts logged for the type
// byte, name, instruction, language, count, prompt and echo flag that cannot be read.
struct InfoRequest {
    // prompts and echo are filled together, one entry each per prompt, so the same index is valid
    // in both once readInfoRequest has returned true.
    StringBuffer name, instruction, language;
    unsigned int numPrompts = 0;
    SshNameList prompts;
    std::vector<bool> echo;
};

// Parses the message strictly in wire order, with pos moving past each field as it is read. The
// prompts are appended, so r must be fresh. On false r may be partly filled, and both callers drop
// it without using it. The errors array lets each caller keep its own log texts for the same parse
// steps.
bool readInfoRequest(const DataBuffer &msg, InfoRequest &r, const char *const errors[7], LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    // Message number 60 is shared by several methods: here it is the info request, after a
    // password request it asks for a password change, and after a public-key query it means the
    // key is acceptable. The code must therefore know which request it sent before it interprets a
    // 60.
    if (!SshMessage::parseByte(msg, pos, t) || t != kUserAuth60) {
        log.LogError(errors[0]);
        return false;
    }
    // The three texts are read in a loop because they follow each other on the wire; entry i fails
    // with errors[1 + i], so a bad instruction (i = 1) logs errors[2].
    StringBuffer *const texts[3] = {&r.name, &r.instruction, &r.language};
    const char *const names[3] = {"name", "instruction", "language"};
    for (int i = 0; i < 3; ++i) {
        if (!SshMessage::parseString(msg, pos, *texts[i])) {
            log.LogError(errors[1 + i]);
            return false;
        }
        log.LogDataSb(names[i], *texts[i]);
    }
    if (!SshMessage::parseUint32(msg, pos, r.numPrompts)) {
        log.LogError(errors[4]);
        return false;
    }
    log.LogDataUint32("numPrompts", r.numPrompts);
    // Each prompt takes at least 5 bytes: a count beyond what the message holds is refused
    // before anything is allocated for it.
    if (r.numPrompts > (msg.getSize() - pos) / 5) {
        // The 5 bytes are a four-byte length plus the echo byte of a prompt with no text. With 12
        // bytes left after the count, 12 / 5 gives 2, so a count of 3 ends here.
        log.LogError(errors[5]);
        return false;
    }
    for (unsigned int i = 0; i < r.numPrompts; ++i) {
        StringBuffer prompt;
        if (!SshMessage::parseString(msg, pos, prompt)) {
            log.LogError(errors[5]);
            return false;
        }
        log.LogDataSb("prompt", prompt);
        bool echo = false;
        if (!SshMessage::parseBool(msg, pos, echo)) {
            log.LogError(errors[6]);
            return false;
        }
        log.LogDataBool("echo", echo);
        // Text and echo flag are stored only after both were read, which keeps the two lists the
        // same length.
        r.prompts.appendString(prompt.getString());
        r.echo.push_back(echo);
    }
    return true;
}

// Escapes text for element content: &, < and > (a server text never becomes markup).
void appendEscaped(const StringBuffer &text, StringBuffer &out)
{
    out.appendAndXmlEntityEncode(text.getString(), text.getSize());
}

} // namespace

// Packs the part that all authentication requests share: message type, user, the service to start
// after login, and the method name. It appends to msg, so msg must be empty on entry, and the
// caller adds the fields of its method right after it in wire order.
void sshauth::beginUserAuthRequest(const char *user, const char *method, DataBuffer &msg)
{
    msg.appendChar(kUserAuthRequest);
    SshMessage::pack_string(user, msg);
    SshMessage::pack_string("ssh-connection", msg);
    SshMessage::pack_string(method, msg);
}

// Sends one password request in either of its two forms. A non-null oldPw selects the change form,
// and then newPw must be given too while password is ignored and may be null. With a null oldPw
// only password is used. The reply is left for the caller to read.
bool sshauth::sendPasswordRequest(SshTransport &t, const char *user, const char *password, const char *oldPw,
                                  const char *newPw, SocketParams &sp, LogBase &log)
{
    SecretPayload msg;
    beginUserAuthRequest(user, "password", msg);
    if (oldPw) {
        // The boolean tells the server which layout follows: true means old password then new
        // password, false means a single password. Flag and strings have to be changed together.
        SshMessage::pack_bool(true, msg);
        SshMessage::pack_string(oldPw, msg);
        SshMessage::pack_string(newPw, msg);
    } else {
        SshMessage::pack_bool(false, msg);
        SshMessage::pack_string(password, msg);
    }
    return t.sendMessage("USERAUTH_REQUEST (password)", nullptr, msg, sp, log);
}

// Reads the next message for an authentication step with the default timeouts. True means only
// that a message arrived: the caller must still look at rp.m_msgType to learn what the server
// decided, and finds the message itself in rp.m_dbReturnPayload.
bool sshauth::readReply(SshTransport &t, SshReadParams &rp, const char *errorText, SocketParams &sp, LogBase &log)
{
    t.setDefaultSshReadParamsTimeouts(rp);
    if (!t.readExpectedMessage(rp, true, sp, log)) {
        log.LogError(errorText);
        return false;
    }
    return true;
}

// Parses a failure message, logs it and hands back the joined method names, which callers search
// to decide on a next step. If the message cannot be parsed, list is left empty and partial false,
// so a caller that ignores the result sees a plain refusal with no methods on offer.
bool sshauth::logFailureList(SshTransport &t, const DataBuffer &msg, const char *partialName, StringBuffer &list,
                             bool &partial, LogBase &log)
{
    SshNameList methods;
    list.clear();
    if (!SshTransport::parseUserAuthFailMsg(msg, methods, partial, log))
        return false;
    joinMethods(methods, list);
    log.LogDataBool(partialName, partial);
    log.LogDataSb("AuthList", list);
    t.toSessionLog("TRAN* Partial success: ", partial ? 1 : 0, "\r\n");
    t.toSessionLog("TRAN* Auth list: ", list.getString(), "\r\n");
    return true;
}

// Sends a service request without waiting for the answer; requestUserAuthService reads that.
bool SshTransport::sendServiceRequest(const char *name, SocketParams &sp, LogBase &log)
{
    // The callers in this class already hold this same lock when they get here, as
    // requestUserAuthService does. The nesting relies on the lock being re-entrant for its owning
    // thread.
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendServiceRequest");
    log.LogData("svcName", name);
    DataBuffer msg;
    msg.appendChar(kServiceRequest);
    SshMessage::pack_string(name, msg);
    if (!sendMessage("SERVICE_REQUEST", name, msg, sp, log)) {
        log.LogError("Error requesting service");
        log.LogData("ServiceName", name);
        return false;
    }
    log.LogInfo("SentServiceReq");
    return true;
}

// Opens the authentication service, which the server must accept before it takes any
// USERAUTH_REQUEST. getAuthMethods, sshAuthenticatePw, sshAuthenticatePk and startKeyboardAuth
// each call it first. The methods that continue a keyboard-interactive exchange do not, since the
// service is already open by then.
bool SshTransport::requestUserAuthService(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "requestUserAuthService");
    if (!sendServiceRequest("ssh-userauth", sp, log)) {
        log.LogError("Failed to send ssh-userauth service request.");
        return false;
    }
    SshReadParams rp;
    if (!readReply(*this, rp, "Error reading service accept.", sp, log)) {
        return false;
    }
    if (rp.m_msgType != kServiceAccept) {
        log.LogError("Unexpected response to ssh-userauth service request.");
        return false;
    }
    log.LogInfo("ssh-userauth service accepted.");
    return true;
}

// Splits a USERAUTH_FAILURE into the methods that can continue and the partial success flag. Both
// outputs are reset first, so nothing from an earlier reply survives a failed parse. The number in
// the error text tells which field broke: 1 the type, 2 the name list, 3 the flag.
bool SshTransport::parseUserAuthFailMsg(const DataBuffer &msg, ExtPtrArraySb &methods, bool &partialSuccess,
                                        LogBase &log)
{
    methods.removeAllSbs();
    partialSuccess = false;
    unsigned int pos = 0;
    unsigned char t = 0;
    if (!SshMessage::parseByte(msg, pos, t) || t != kUserAuthFailure) {
        log.LogError("Error parsing userauth failure (1)");
        return false;
    }
    if (!parseNameList(msg, pos, methods)) {
        log.LogError("Error parsing userauth failure (2)");
        return false;
    }
    if (!SshMessage::parseBool(msg, pos, partialSuccess)) {
        log.LogError("Error parsing userauth failure (3)");
        return false;
    }
    return true;
}

// Logs a failure message for its own sake: the list and the flag are dropped. Callers that must
// act on them use logFailureList or parseUserAuthFailMsg instead.
void SshTransport::logUserAuthFailure(const DataBuffer &msg, LogBase &log)
{
    LogContextExitor ctx(log, "userAuthNonSuccess");
    StringBuffer list;
    bool partial = false;
    if (!logFailureList(*this, msg, "partialSuccess", list, partial, log))
        log.LogError("Failed to parse failed userauth response.");
}

// Extracts the prompts for automatic answering and detects from the server's wording that a new
// password is wanted. Prompts are appended, so the caller passes an empty list.
// passwordChangeRequested is only ever raised here, so a request seen in one round is still set
// after later rounds; the caller clears it at the start of a login.
bool SshTransport::parseUserAuthInfoRequest(const DataBuffer &msg, ExtPtrArraySb &prompts, LogBase &log,
                                            bool &passwordChangeRequested)
{
    LogContextExitor ctx(log, "parseUserAuthInfoRequest");
    static const char *const errors[7] = {
        "Error parsing userauth info request (1)", "Error parsing userauth info request (2)",
        "Error parsing userauth info request (3)", "Error parsing userauth info request (4)",
        "Error parsing userauth info request (5)", "Error parsing userauth info request (6)",
        "Error parsing userauth info request (7)"};
    InfoRequest r;
    if (!readInfoRequest(msg, r, errors, log))
        return false;
    // There is no dedicated field for an expired password in this method, so the text decides.
    // "Your password has expired" in the instruction raises the flag, and so does a prompt such as
    // "Enter new password:", while a bare "Password:" does not.
    if (r.instruction.containsSubstringNoCase("expired") || r.instruction.containsSubstringNoCase("new password"))
        passwordChangeRequested = true;
    for (int i = 0; i < r.prompts.getSize(); ++i) {
        StringBuffer *p = r.prompts.sbAt(i);
        if (p->containsSubstringNoCase("Password change requested") || p->containsSubstringNoCase("new password"))
            passwordChangeRequested = true;
        prompts.appendString(p->getString());
    }
    return true;
}

// Renders an info request as the XML document that the step-by-step calls return. numPrompts is 0
// both after a failed parse and for a request without prompts, so the return value has to be
// checked first.
bool SshTransport::infoRequestToXml(const DataBuffer &msg, XString &xml, unsigned int &numPrompts, LogBase &log)
{
    LogContextExitor ctx(log, "infoRequestToXml");
    xml.clear();
    numPrompts = 0;
    static const char *const errors[7] = {
        "Error parsing userauth info request (a)", "Error parsing userauth info request (b)",
        "Error parsing userauth info request (c)", "Error parsing userauth info request (d)",
        "Error parsing userauth info request (e)", "Error parsing userauth info request (f)",
        "Error parsing userauth info request (g)"};
    InfoRequest r;
    if (!readInfoRequest(msg, r, errors, log))
        return false;
    numPrompts = r.numPrompts;
    StringBuffer out;
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n");
    out.append("<infoRequest numPrompts=\"");
    out.append(r.numPrompts);
    out.append("\">\r\n\t<name>");
    appendEscaped(r.name, out);
    out.append("\t</name>\r\n\t<instruction>");
    appendEscaped(r.instruction, out);
    out.append("\t</instruction>\r\n");
    for (int i = 0; i < r.prompts.getSize(); ++i) {
        out.append("\t<prompt");
        // Prompt elements are numbered from 1, giving prompt1, prompt2 and so on.
        // continueKeyboardAuth looks up response1, response2 by the same numbering, so the two
        // must stay in step.
        out.append(i + 1);
        // The flag tells the caller whether what the user types may be shown: 0 is usual for a
        // password, 1 for something like a user name.
        out.append(r.echo[i] ? " echo=\"1\">" : " echo=\"0\">");
        appendEscaped(*r.prompts.sbAt(i), out);
        out.append("</prompt");
        out.append(i + 1);
        out.append(">\r\n");
    }
    out.append("</infoRequest>\r\n");
    xml.setFromUtf8(out.getString());
    return true;
}

// Splits the change form into its two passwords. False means that text is an ordinary password,
// and both outputs are then empty. text must not be one of the output strings, since these are
// wiped before it is read.
bool SshTransport::parseOldNewPasswords(const StringBuffer &text, StringBuffer &oldPassword,
                                        StringBuffer &newPassword)
{
    oldPassword.setSecureBuf(true);
    newPassword.setSecureBuf(true);
    oldPassword.secureClear();
    newPassword.secureClear();
    const unsigned int n = text.getSize();
    // Exactly three bars are required, at the start, at the end and one between. A password that
    // itself contains a bar, as in "|a|b|c|", has four and is taken as an ordinary password. This
    // test also guarantees that the search below finds the middle bar before the end.
    if (n <= 4 || !text.beginsWith("|") || !text.endsWith("|") || text.countCharOccurances('|') != 3)
        return false;
    const char *s = text.getString();
    unsigned int mid = 1;
    while (s[mid] != '|')
        ++mid;
    // For "|old|new|", n is 9 and mid stops at 4: the old password is the 3 characters from index
    // 1 (4 - 1), the new one the 3 characters from index 5 (9 - 4 - 2).
    oldPassword.appendN(s + 1, mid - 1);
    newPassword.appendN(s + mid + 1, n - mid - 2);
    return true;
}

// Learns the server's methods by asking to log in with the "none" method, which a server normally
// refuses with the list of methods it offers. Here the failure reply is the expected result and
// not an error.
bool SshTransport::getAuthMethods(SocketParams &sp, StringBuffer &methods, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getAuthMethods");
    methods.clear();
    if (!requestUserAuthService(sp, log))
        return false;
    {
        LogContextExitor q(log, "sendUserAuthQuery");
        DataBuffer msg;
        // The query is sent for a fixed user name, so the list is what the server offers to that
        // name. sshAuthenticatePw makes its own query with the real user.
        beginUserAuthRequest("test", "none", msg);
        if (!sendMessage("USERAUTH_REQUEST (none)", nullptr, msg, sp, log)) {
            log.LogError("Error requesting authentication methods");
            return false;
        }
    }
    SshReadParams rp;
    if (!readReply(*this, rp, "Error reading userauth response.", sp, log)) {
        sp.logSocketResults("userAuthResponse", log);
        return false;
    }
    // The server let the query in without credentials. methods stays empty while the result is
    // true, so an empty list must not be read as a failed call.
    if (rp.m_msgType == kUserAuthSuccess) {
        log.LogInfo("No authentication is necessary...");
        return true;
    }
    SshNameList list;
    bool partial = false;
    if (rp.m_msgType != kUserAuthFailure || !parseUserAuthFailMsg(rp.m_dbReturnPayload, list, partial, log)) {
        log.LogError("Failed while requesting auth methods.");
        return false;
    }
    joinMethods(list, methods);
    log.LogDataSb("AuthMethods", methods);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Password authentication

namespace {

// Starts a keyboard-interactive exchange. No password is sent here: the server answers with an
// info request, a success or a failure, which the caller reads.
bool sendKeyboardInteractiveRequest(SshTransport &t, const char *user, SocketParams &sp, LogBase &log)
{
    DataBuffer msg;
    beginUserAuthRequest(user, "keyboard-interactive", msg);
    // These are the language tag and the submethods field. Both belong to the message layout, so
    // neither may be left out.
    SshMessage::pack_string("", msg);
    SshMessage::pack_string("", msg);
    return t.sendMessage("USERAUTH_REQUEST (keyboard-interactive)", nullptr, msg, sp, log);
}

// Sends the answers of one round in the order of the prompts, since the server pairs them by
// position. A count of 0 is valid and sends just the type and the count, which is how a request
// without prompts is acknowledged.
bool sendInfoResponse(SshTransport &t, ExtPtrArraySb &responses, unsigned int count, SocketParams &sp,
                      LogBase &log)
{
    SecretPayload msg;
    msg.appendChar(kUserAuthInfoResponse);
    SshMessage::pack_uint32(count, msg);
    for (unsigned int i = 0; i < count; ++i) {
        StringBuffer *r = responses.sbAt((int)i);
        // A null entry is sent as an empty answer, so the number of strings still matches the
        // count packed before them.
        SshMessage::pack_string(r ? r->getString() : "", msg);
    }
    return t.sendMessage("USERAUTH_INFO_RESPONSE", nullptr, msg, sp, log);
}

// The answers to a set of prompts: the password for each, or with the change form the old or
// the new password by what the prompt asks for.
void buildAnswers(const ExtPtrArraySb &prompts, const StringBuffer &password, bool changeForm,
                  const StringBuffer &oldPw, const StringBuffer &newPw, SshNameList &answers, LogBase &log)
{
    answers.removeAllSbs();
    for (int i = 0; i < prompts.getSize(); ++i) {
        StringBuffer *a = StringBuffer::createNewSB();
        if (!a)
            return;
        // The string is marked as secure before the password is copied into it, not after.
        a->setSecureBuf(true);
        if (changeForm) {
            if (promptWantsNewPassword(*prompts.sbAt(i))) {
                log.LogInfo("Sending NEW password...");
                a->append(newPw);
            } else {
                log.LogInfo("Sending OLD password...");
                a->append(oldPw);
            }
        } else {
            log.LogInfo("Sending password...");
            a->append(password);
        }
        answers.appendSb(a);
    }
}

// The answers hold secrets: wiped before the list deletes them.
void wipeAnswers(SshNameList &answers)
{
    // Removing the entries first would leave nothing to wipe, so the loop has to run before
    // removeAllSbs.
    for (int i = 0; i < answers.getSize(); ++i)
        if (StringBuffer *a = answers.sbAt(i))
            a->secureClear();
    answers.removeAllSbs();
}

} // namespace

// Plays one round: sends the answers and sorts the reply. True with done set means the user is
// logged in; true with done false means nextPrompts holds further prompts to answer, possibly
// none; false means the login failed. done starts as true, so only an info request that was parsed
// asks for another round.
bool SshTransport::sshKeyboardInteractive(ExtPtrArraySb &responses, SocketParams &sp, LogBase &log,
                                          ExtPtrArraySb &nextPrompts, bool &done, bool &passwordChangeRequested)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshKeyboardInteractive");
    // nextPrompts is emptied here because parseUserAuthInfoRequest appends; prompts left from an
    // earlier round would shift the answers against the questions.
    nextPrompts.removeAllSbs();
    done = true;
    if (!sendInfoResponse(*this, responses, (unsigned int)responses.getSize(), sp, log)) {
        log.LogError("Error sending keyboard-interactive response");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    SshReadParams rp;
    if (!readReply(*this, rp, "Error reading keyboard interactive userauth response.", sp, log)) {
        return false;
    }
    if (rp.m_msgType == kUserAuthSuccess) {
        log.LogInfo("keyboard-interactive authentication successful");
        // Delayed compression takes effect once authentication has succeeded, so each success path
        // has to start it before further traffic. This method does so itself, and its caller
        // sshAuthenticatePw does not repeat it.
        startDelayedCompression(log);
        return true;
    }
    if (rp.m_msgType == kUserAuth60) {
        if (!parseUserAuthInfoRequest(rp.m_dbReturnPayload, nextPrompts, log, passwordChangeRequested))
            return false;
        done = false;
        return true;
    }
    if (rp.m_msgType == kUserAuthFailure) {
        logUserAuthFailure(rp.m_dbReturnPayload, log);
        return false;
    }
    log.LogError("keyboard-interactive authentication failed...");
    return false;
}

// Logs in with a password in three stages: open the service, query the methods, then use
// "password" if the server lists it or else "keyboard-interactive". failReason is 1 for a failed
// send or read, 3 for no usable method, 4 for an unexpected or unreadable reply, 5 for a refusal
// and 7 for a requested password change.
bool SshTransport::sshAuthenticatePw(XString &user, XString &password, int &failReason, SocketParams &sp,
                                     LogBase &log, bool &passwordChangeRequested)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshAuthenticatePw");
    failReason = 0;
    passwordChangeRequested = false;
    if (!requestUserAuthService(sp, log)) {
        failReason = 1;
        return false;
    }
    {
        LogContextExitor q(log, "sendUserAuthQuery");
        DataBuffer msg;
        // The "none" request either logs in a user who needs no credentials or brings back the
        // method list that the choice below depends on.
        beginUserAuthRequest(user.getUtf8(), "none", msg);
        if (!sendMessage("USERAUTH_REQUEST (none)", nullptr, msg, sp, log)) {
            log.LogError("Error requesting authentication methods");
            failReason = 1;
            return false;
        }
    }
    SshReadParams rp;
    if (!readReply(*this, rp, "Error reading userauth response.", sp, log)) {
        sp.logSocketResults("userAuthResponse", log);
        failReason = 1;
        return false;
    }
    if (rp.m_msgType == kUserAuthSuccess) {
        log.LogInfo("No authentication is necessary...");
        log.setLastJsonI(0);
        log.updateLastJsonData("authMethods.method[i]", "none");
        recordSuccess(log, "No password required");
        startDelayedCompression(log);
        return true;
    }
    SshNameList methods;
    bool partial = false;
    if (rp.m_msgType != kUserAuthFailure || !parseUserAuthFailMsg(rp.m_dbReturnPayload, methods, partial, log)) {
        log.LogError("Failed while requesting auth methods.");
        failReason = 4;
        recordFailure(log, "Protocol error");
        return false;
    }
    StringBuffer list;
    joinMethods(methods, list);
    log.LogDataSb("AuthMethods", list);
    recordMethods(methods, log);

    StringBuffer pwUtf8;
    // This copy of the password is marked as secure before it is filled; the splitting, the
    // requests and the answers below read from it.
    pwUtf8.setSecureBuf(true);
    pwUtf8.append(password.getUtf8());
    const bool hasPassword = methods.containsString("password");
    const bool hasKbd = methods.containsString("keyboard-interactive");
    bool useKbd = false;
    // Plain password authentication wins whenever the server lists it, even for an empty password.
    // This first branch makes the same choice as the hasKbd branch further down and differs only
    // in logging why.
    if (pwUtf8.getSize() == 0 && hasKbd && !hasPassword) {
        log.LogInfo("Password is empty. Choosing keyboard-interactive login instead.");
        useKbd = true;
    } else if (hasPassword) {
        useKbd = false;
    } else if (hasKbd) {
        useKbd = true;
    } else {
        log.LogError("No valid authentication methods found.");
        failReason = 3;
        recordFailure(log, "No valid authentication methods");
        return false;
    }

    StringBuffer oldPw, newPw;
    // Splitting happens once, before the method is used, because both paths need it: the password
    // request carries old and new together, while keyboard-interactive hands them out prompt by
    // prompt.
    const bool changeForm = parseOldNewPasswords(pwUtf8, oldPw, newPw);

    if (!useKbd) {
        LogContextExitor pctx(log, "passwordAuth");
        log.updateLastJsonData("chosenAuthMethod", "password");
        bool ansi = false;
        // The loop runs at most twice: once with UTF-8 text and, after a refusal, once with ANSI
        // text. Every other outcome returns from inside it.
        for (;;) {
            bool sent;
            if (changeForm) {
                log.LogInfo("Sending old and new passwords to both change the password and authenticate.");
                sent = sendPasswordRequest(*this, user.getUtf8(), nullptr, oldPw.getString(), newPw.getString(), sp,
                                           log);
            } else if (ansi) {
                sent = sendPasswordRequest(*this, user.getAnsi(), password.getAnsi(), nullptr, nullptr, sp, log);
            } else {
                sent = sendPasswordRequest(*this, user.getUtf8(), pwUtf8.getString(), nullptr, nullptr, sp, log);
            }
            if (!sent) {
                log.LogError("Error sending login/password");
                failReason = 1;
                return false;
            }
            log.LogInfo("Sent login/password");
            SshReadParams rp2;
            if (!readReply(*this, rp2, "Error reading password userauth response.", sp, log)) {
                sp.logSocketResults("userauth_response", log);
                failReason = 1;
                return false;
            }
            if (rp2.m_msgType == kUserAuthSuccess) {
                log.LogInfo("Password authentication successful.");
                recordSuccess(log, "Login and password are correct");
                startDelayedCompression(log);
                return true;
            }
            // After a password request, message 60 asks for a new password. The login stops here
            // with its own reason 7, and the caller can try again with a password in the change
            // form.
            if (rp2.m_msgType == kUserAuth60) {
                log.LogInfo("Password change request.");
                passwordChangeRequested = true;
                failReason = 7;
                recordFailure(log, "Password change request");
                return false;
            }
            if (rp2.m_msgType != kUserAuthFailure) {
                log.LogError("Password authentication failed.");
                failReason = 4;
                recordFailure(log, "Protocol error");
                return false;
            }
            bool partial2 = false;
            StringBuffer afterList;
            log.LogError("Authentication failed or partial success. (1)");
            // The result is not checked: for an unreadable message afterList is empty and partial2
            // false, so no followup is tried and the failure is recorded as an invalid login.
            logFailureList(*this, rp2.m_dbReturnPayload, "PartialSuccess1", afterList, partial2, log);
            // With this option set, a server that still lists keyboard-interactive gets a second
            // request of that kind on the same connection, for set-ups that want it after the
            // password.
            if (log.m_uncommonOptions.containsSubstring("KeyboardInteractiveFollowup") &&
                afterList.containsSubstring("keyboard-interactive")) {
                LogContextExitor f(log, "KeyboardInteractiveFollowup");
                if (!sendKeyboardInteractiveRequest(*this, user.getUtf8(), sp, log)) {
                    log.LogError("Error sending keyboard-interactive");
                } else {
                    log.LogInfo("Sent keyboard-interactive request");
                    XString xs;
                    // The helper also returns true when it hands back a document with prompts,
                    // which is why its text is compared below and not only the result. The literal
                    // there must match the one getKeyboardAuthResponse writes.
                    const bool ok = getKeyboardAuthResponse(false, xs, sp, log);
                    log.LogDataBool("getKeyboardAuthResponse_success", ok);
                    log.LogDataX("xs", xs);
                    // Only a USERAUTH_SUCCESS authenticates: an info request with prompts is
                    // a read that worked, not a login.
                    if (ok && xs.equalsUtf8("<success>USERAUTH success</success>")) {
                        // Delayed compression was already started inside getKeyboardAuthResponse,
                        // so it is not started here as it is for a direct password success.
                        log.LogInfo("Password authentication with keyboard-interactive followup successful.");
                        recordSuccess(log, "Login and password are correct");
                        return true;
                    }
                }
            }
            {
                LogContextExitor imp(log, "important");
                log.LogError("This is likely a simple invalid login and/or password error,");
                log.LogError("meaning your application did not send the correct login and/or password.");
            }
            recordFailure(log, partial2 ? "Login and password correct, but server requires different or additional "
                                          "authentication, such as publickey."
                                        : "Invalid login and/or password");
            // A name or password with characters outside 7-bit ASCII has different bytes in UTF-8
            // and ANSI, and a server may expect the latter. For pure ASCII both encodings are
            // identical and a retry would only repeat the refused attempt. The change form is not
            // retried either.
            if (!changeForm && !ansi && (!user.is7bit() || !password.is7bit())) {
                log.LogInfo("Retrying with ANSI login/password...");
                ansi = true;
                continue;
            }
            failReason = 5;
            return false;
        }
    }

    // Keyboard-interactive in place of the password.
    LogContextExitor kctx(log, "keyboardInteractiveAuth");
    log.updateLastJsonData("chosenAuthMethod", "keyboard-interactive");
    if (!sendKeyboardInteractiveRequest(*this, user.getUtf8(), sp, log)) {
        log.LogError("Error sending keyboard-interactive");
        failReason = 1;
        return false;
    }
    log.LogInfo("Sent keyboard-interactive request");
    SshReadParams rp3;
    if (!readReply(*this, rp3, "Error reading keyboard-interactive userauth response.", sp, log)) {
        failReason = 1;
        return false;
    }
    // The server may accept the user without asking anything, so a success is possible before any
    // prompt was seen.
    if (rp3.m_msgType == kUserAuthSuccess) {
        log.LogInfo("No password required for this user.");
        recordSuccess(log, "No password required");
        startDelayedCompression(log);
        return true;
    }
    if (rp3.m_msgType == kUserAuthFailure) {
        logUserAuthFailure(rp3.m_dbReturnPayload, log);
        failReason = 5;
        recordFailure(log, "Incorrect password");
        return false;
    }
    if (rp3.m_msgType != kUserAuth60) {
        log.LogError("Password authentication failed.");
        failReason = 4;
        recordFailure(log, "Protocol error");
        return false;
    }
    LogContextExitor ictx(log, "userAuthInfoRequest");
    SshNameList prompts;
    if (!parseUserAuthInfoRequest(rp3.m_dbReturnPayload, prompts, log, passwordChangeRequested)) {
        log.LogError("keyboard-interactive authentication failed (B)");
        failReason = 4;
        recordFailure(log, "Protocol error");
        return false;
    }
    // A server may keep asking; a bound keeps a looping server from holding the call forever.
    for (int round = 0; round < 64; ++round) {
        SshNameList answers;
        // The prompts of this round are answered by position. If there are none the list is empty
        // and a response with count 0 goes out, which lets the server carry on.
        buildAnswers(prompts, pwUtf8, changeForm, oldPw, newPw, answers, log);
        SshNameList next;
        bool done = true;
        const bool ok = sshKeyboardInteractive(answers, sp, log, next, done, passwordChangeRequested);
        // The answers are wiped right after sending, before the result is looked at, so each exit
        // from the loop leaves none behind.
        wipeAnswers(answers);
        if (ok && done) {
            log.LogInfo("keyboard-interactive authentication successful.");
            recordSuccess(log, "Login and password are correct");
            return true;
        }
        if (!ok || done)
            break;
        // The new prompts replace the old ones rather than adding to them, because the next
        // response must hold one answer per prompt of the latest request.
        prompts.removeAllSbs();
        for (int i = 0; i < next.getSize(); ++i)
            prompts.appendString(next.strAt(i));
    }
    log.LogError("keyboard-interactive authentication failed (A)");
    failReason = 5;
    recordFailure(log, "Incorrect password");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keyboard-interactive step by step

bool SshTransport::startKeyboardAuth(XString &user, XString &xml, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "startKeyboardAuth");
    xml.clear();
    if (!requestUserAuthService(sp, log)) {
        xml.setFromUtf8("<error>USERAUTH Service failure</error>");
        return false;
    }
    if (!sendKeyboardInteractiveRequest(*this, user.getUtf8(), sp, log)) {
        log.LogError("Error sending keyboard-interactive");
        xml.setFromUtf8("<error>Error sending request</error>");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive request");
    return getKeyboardAuthResponse(false, xml, sp, log);
}

// Reads one reply of a keyboard-interactive exchange and turns it into XML. True covers both a
// success and a request with prompts, so a caller must inspect xml to know whether the user is
// logged in. xml is filled on each path, with an error element when the result is false.
bool SshTransport::getKeyboardAuthResponse(bool isFinal, XString &xml, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getKeyboardAuthResponse");
    xml.clear();
    SshReadParams rp;
    if (!readReply(*this, rp, "Error reading keyboard auth response.", sp, log)) {
        // If the server closed the connection and gave a reason, the caller gets that reason. It
        // is server text, so it is escaped before it becomes element content.
        if (rp.m_receivedDisconnect && m_disconnectReason.getSize() != 0) {
            StringBuffer e;
            e.append("<error>");
            appendEscaped(m_disconnectReason, e);
            e.append("</error>");
            xml.setFromUtf8(e.getString());
        } else {
            xml.setFromUtf8("<error>Error reading response</error>");
        }
        return false;
    }
    if (rp.m_msgType == kUserAuthSuccess) {
        xml.setFromUtf8("<success>USERAUTH success</success>");
        recordSuccess(log, "Login and password are correct");
        startDelayedCompression(log);
        return true;
    }
    if (rp.m_msgType == kUserAuthFailure) {
        logUserAuthFailure(rp.m_dbReturnPayload, log);
        xml.setFromUtf8("<error>USERAUTH failure</error>");
        recordFailure(log, "Incorrect password");
        return false;
    }
    if (rp.m_msgType == kUserAuth60) {
        LogContextExitor ictx(log, "userAuthInfoRequest");
        unsigned int numPrompts = 0;
        if (!infoRequestToXml(rp.m_dbReturnPayload, xml, numPrompts, log) || xml.isEmpty()) {
            xml.setFromUtf8("<error>Unable to parse info request</error>");
            return false;
        }
        // A request without prompts needs no input from the caller, so it is acknowledged here and
        // the next reply is read. Passing true for isFinal limits this to one level: a second
        // request without prompts is returned as XML instead of being answered again.
        if (!isFinal && numPrompts == 0) {
            SshNameList none;
            if (!sendInfoResponse(*this, none, 0, sp, log)) {
                log.LogError("Error sending final 0-count keyboard-interactive response");
                xml.setFromUtf8("<error>Error sending request</error>");
                return false;
            }
            log.LogInfo("Sent final keyboard-interactive response.");
            return getKeyboardAuthResponse(true, xml, sp, log);
        }
        return true;
    }
    log.LogError(rp.m_msgType == 1 ? "Disconnected from SSH server." : "Unknown failure");
    xml.setFromUtf8("<error>errmsg</error>");
    return false;
}

// Sends the caller's answers for the latest info request and returns the next reply as XML. Input
// containing a response tag is parsed as a document with one element per prompt; any other text is
// taken whole as a single answer. A false result with an empty xml means that the answers were
// never sent.
bool SshTransport::continueKeyboardAuth(XString &responses, XString &xml, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "continueKeyboardAuth");
    xml.clear();
    SshNameList answers;
    StringBuffer text;
    text.setSecureBuf(true);
    text.append(responses.getUtf8());
    if (text.containsSubstring("<response")) {
        ClsXml *doc = ClsXml::createNewCls();
        if (!doc)
            return false;
        // The parser's own log could quote the text, which holds the answers: it stays quiet.
        LogNull quiet;
        if (!doc->loadXml(text, false, quiet)) {
            log.LogDataUint32("badResponseXml", text.getSize());
            text.secureClear();
            doc->deleteSelf();
            return false;
        }
        const int n = doc->get_NumChildren();
        bool ok = true;
        // The number of child elements decides how many answers are sent, and each is fetched by
        // name. With two children, response1 and response2 are looked up, so their order in the
        // document does not matter but their numbering must run from 1 without a gap.
        for (int i = 1; i <= n; ++i) {
            StringBuffer tag;
            tag.append("response");
            tag.append(i);
            StringBuffer *a = StringBuffer::createNewSB();
            if (!a) {
                ok = false;
                break;
            }
            a->setSecureBuf(true);
            // The string joins the list before it is filled, so wipeAnswers reaches it even when
            // the lookup below fails.
            answers.appendSb(a);
            if (!doc->getChildContentUtf8(tag.getString(), *a, false)) {
                log.LogDataSb("invalidResponseXml", tag);
                ok = false;
                break;
            }
        }
        doc->deleteSelf();
        if (!ok) {
            wipeAnswers(answers);
            text.secureClear();
            return false;
        }
    } else {
        StringBuffer *a = StringBuffer::createNewSB();
        if (!a)
            return false;
        a->setSecureBuf(true);
        // The answer is copied before text is wiped below; the reverse order would send an empty
        // answer.
        a->append(text);
        answers.appendSb(a);
    }
    text.secureClear();
    const bool sent = sendInfoResponse(*this, answers, (unsigned int)answers.getSize(), sp, log);
    // Wiping comes before the check of sent, so the answers are gone whether or not the message
    // went out.
    wipeAnswers(answers);
    if (!sent) {
        log.LogError("Error sending keyboard-interactive response");
        xml.setFromUtf8("<error>Error sending request</error>");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    return getKeyboardAuthResponse(false, xml, sp, log);
}

} // namespace velmora
