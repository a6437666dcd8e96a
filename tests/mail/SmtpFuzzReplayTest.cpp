// Replays the seeds of the SMTP reply and EHLO fuzz targets, then deterministic mutations.
#include <gtest/gtest.h>

#include "SmtpFuzzCheck.h"
#include "common/FuzzReplay.h"

TEST(FuzzCorpus, SmtpReply)
{
    vmtest::replayFuzzSeeds("smtpreply", vmfuzz::checkSmtpReply, 1500, 9595);
}

TEST(FuzzCorpus, SmtpEhlo)
{
    vmtest::replayFuzzSeeds("smtpehlo", vmfuzz::checkSmtpEhlo, 1500, 9596);
}
