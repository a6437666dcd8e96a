// Replays the seeds of the SMTP reply, EHLO and mail-queue fuzz targets, then deterministic mutations.
#include <gtest/gtest.h>

#include "MailQueueFuzzCheck.h"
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

TEST(FuzzCorpus, MailQueue)
{
    vmtest::replayFuzzSeeds("mailqueue", vmfuzz::checkQueueFile, 300, 9597);
}
