// Replays the seeds of the NTLM message, Digest challenge, HTTP object and request object
// fuzz targets through their checks, then deterministic mutations of them.
#include <gtest/gtest.h>

#include "AuthFuzzCheck.h"
#include "ObjFuzzCheck.h"
#include "RequestObjFuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(FuzzCorpus, NtlmMessages)
{
    vmtest::replayFuzzSeeds("ntlmmsg", vmfuzz::checkNtlmMessage, 1500, 8282);
}

TEST(FuzzCorpus, DigestChallenge)
{
    vmtest::replayFuzzSeeds("digestchallenge", vmfuzz::checkDigestChallenge, 1500, 8283);
}

TEST(FuzzCorpus, HttpObjInputs)
{
    vmtest::replayFuzzSeeds("httpobj", vmfuzz::checkHttpObjInput, 1500, 8284);
}

TEST(FuzzCorpus, RequestObjXml)
{
    vmtest::replayFuzzSeeds("requestobj", vmfuzz::checkRequestObjXml, 800, 8285);
}
