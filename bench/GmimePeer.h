// GMime 3 as a benchmark peer: a message parsed from bytes in memory (the caller unrefs it;
// null when GMime cannot parse them). g_mime_init() must have run.
#pragma once

#include <gmime/gmime.h>

#include <string>

inline GMimeMessage *gmimeParse(const std::string &m)
{
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.data(), m.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return msg;
}
