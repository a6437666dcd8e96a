// RFC 3161 time-stamp requests and replies.
//
// A request (TimeStampReq) carries the message imprint (hash algorithm and value), an
// optional policy, an optional nonce and the certReq flag. A reply (TimeStampResp) carries the
// PKIStatusInfo and, when granted, the time-stamp token: a CMS SignedData whose content is a
// TSTInfo. Verifying a reply checks the token's signature and that its TSTInfo stamps the
// imprint (and nonce) the caller asked for: a valid token for another document fails.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class ClsCert;
class LogBase;
class SystemCertsHolder;
class XString;

// What a reply must match: the imprint of the request and its nonce (empty: none was sent).
struct TimeStampExpect {
    int hashId;            // must be set: a token is only ever accepted for a known request
    DataBuffer hash;       // the imprint's hash value
    DataBuffer nonce;      // INTEGER content bytes of the nonce sent; empty when none
    TimeStampExpect() : hashId(0) {}
};

class TimeStamp {
public:
    // The DER TimeStampReq into out (cleared first). hashAlg is read by the hash-name reader;
    // an unknown name fails ("Unsupported hash algorithm."), as does a hash value whose length
    // is not that hash's digest length. policyOid is written only when it is not blank after
    // trimming; a nonce of 12 random bytes (top bit of the first cleared) when addNonce, its
    // content bytes appended to nonceOut when given; certReq always written.
    static bool createRequest(XString &hashAlg, XString &hashVal64, XString &policyOid, bool addNonce,
                              bool reqTsaCert, DataBuffer &out, DataBuffer *nonceOut, LogBase &log);

    // Reads a TimeStampReq: the imprint's hash id and value, and its nonce (content bytes,
    // empty when absent). False when it is no TimeStampReq.
    static bool parseRequest(const DataBuffer &req, TimeStampExpect &out, LogBase &log);

    // -1 bad reply or no repository, -2 the token does not verify or does not match, else the
    // PKIStatus (0 granted, 1 grantedWithMods; above 1 returned at once). out receives the
    // token's DER. The status goes to the log ("PKI_status") and to the log's last-JSON data
    // ("timestampReply.pkiStatus.value" and ".meaning").
    static int verifyReply(DataBuffer &reply, ClsCert *tsaCert, SystemCertsHolder &certs, const TimeStampExpect &expect,
                           DataBuffer &out, LogBase &log);

    // The text of a PKIStatus ("granted", ..., "unknown" for other values).
    static const char *statusMeaning(int status);
};

} // namespace velmora
