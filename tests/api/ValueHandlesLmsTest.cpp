// LastMethodSuccess of every member of VmBinData, VmStringBuilder and VmStream, by the kind of
// member: status (the result), action (true), reader (untouched), ring (the result of the
// upper-case form). Each row runs on a fresh handle twice, with LastMethodSuccess preset to
// true and to false; kKeep means the preset value must stay.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"

namespace {

const int kKeep = -1;

template <class H>
struct Row {
    const char *name;
    std::function<void(H &)> call;
    int afterTrue;
    int afterFalse;
};

template <class H>
void runRows(const std::vector<Row<H>> &rows, const std::function<std::unique_ptr<H>()> &make)
{
    for (const Row<H> &row : rows) {
        for (int preset = 0; preset < 2; ++preset) {
            std::unique_ptr<H> h = make();
            h->put_LastMethodSuccess(preset == 1);
            row.call(*h);
            int want = preset == 1 ? row.afterTrue : row.afterFalse;
            if (want == kKeep)
                want = preset;
            EXPECT_EQ(want == 1, h->get_LastMethodSuccess()) << row.name << " preset " << preset;
        }
    }
}

void del(VmTask *t) { delete t; }

} // namespace

TEST(ValueHandlesLms, VmBinData)
{
    typedef VmBinData H;
    std::vector<Row<H>> rows = {
        {"R get_NumBytes", [](H &h) { (void)h.get_NumBytes(); }, kKeep, kKeep},
        {"S Clear", [](H &h) { h.Clear(); }, 1, 1},
        {"S SecureClear", [](H &h) { h.SecureClear(); }, 1, 1},
        {"S AppendBinary", [](H &h) { VmByteData d; d.appendStr("x"); h.AppendBinary(d); }, 1, 1},
        {"S AppendBinary2", [](H &h) { h.AppendBinary2("xy", 2); }, 1, 1},
        {"S AppendBd", [](H &h) { VmBinData o; h.AppendBd(o); }, 1, 1},
        {"A AppendBd object-less", [](H &h) { VmBinData o; VmBinData c(o); h.AppendBd(c); }, 0, 0},
        {"S AppendEncoded ok", [](H &h) { h.AppendEncoded("00", "hex"); }, 1, 1},
        {"S AppendEncoded fails", [](H &h) { h.AppendEncoded("00", "nope"); }, 0, 0},
        {"S AppendEncodedSb", [](H &h) { VmStringBuilder s; s.Append("00"); h.AppendEncodedSb(s, "hex"); }, 1, 1},
        {"S AppendEncodedChunk", [](H &h) { h.AppendEncodedChunk("0011", "hex", 1, 1); }, 1, 1},
        {"S AppendEncodedChunk out of range", [](H &h) { h.AppendEncodedChunk("0011", "hex", 3, 1); }, 0, 0},
        {"S AppendString", [](H &h) { h.AppendString("a", "utf-8"); }, 1, 1},
        {"S AppendString bad charset", [](H &h) { h.AppendString("a", "nope"); }, 0, 0},
        {"S AppendSb", [](H &h) { VmStringBuilder s; h.AppendSb(s, "utf-8"); }, 1, 1},
        {"S AppendBom", [](H &h) { h.AppendBom("utf-8"); }, 1, 1},
        {"S AppendByte", [](H &h) { h.AppendByte(1); }, 1, 1},
        {"S AppendCount", [](H &h) { h.AppendCount(2, 1); }, 1, 1},
        {"S AppendCount negative", [](H &h) { h.AppendCount(-2, 1); }, 0, 0},
        {"S AppendInt2", [](H &h) { h.AppendInt2(1, true); }, 1, 1},
        {"S AppendInt4", [](H &h) { h.AppendInt4(1, true); }, 1, 1},
        {"S AppendInt8", [](H &h) { h.AppendInt8(1, true); }, 1, 1},
        {"S AppendFile missing", [](H &h) { h.AppendFile("/nonexistent/x"); }, 0, 0},
        {"S LoadBinary", [](H &h) { VmByteData d; h.LoadBinary(d); }, 1, 1},
        {"S LoadEncoded", [](H &h) { h.LoadEncoded("AA==", "base64"); }, 1, 1},
        {"S LoadFile missing", [](H &h) { h.LoadFile("/nonexistent/x"); }, 0, 0},
        {"S GetBinary", [](H &h) { VmByteData d; h.GetBinary(d); }, 1, 1},
        {"S GetBinaryChunk out of range", [](H &h) { VmByteData d; h.GetBinaryChunk(9, 1, d); }, 0, 0},
        {"R GetByte", [](H &h) { (void)h.GetByte(0); }, kKeep, kKeep},
        {"S GetEncoded", [](H &h) { VmString s; h.GetEncoded("hex", s); }, 1, 1},
        {"L getEncoded fails", [](H &h) { (void)h.getEncoded("nope"); }, 0, 0},
        {"S GetEncodedChunk", [](H &h) { VmString s; h.GetEncodedChunk(0, 1, "hex", s); }, 1, 1},
        {"L getEncodedChunk", [](H &h) { (void)h.getEncodedChunk(0, 1, "hex"); }, 1, 1},
        {"S GetEncodedSb", [](H &h) { VmStringBuilder s; h.GetEncodedSb("hex", s); }, 1, 1},
        {"S GetString", [](H &h) { VmString s; h.GetString("utf-8", s); }, 1, 1},
        {"L getString fails", [](H &h) { (void)h.getString("nope"); }, 0, 0},
        {"S GetTextChunk", [](H &h) { VmString s; h.GetTextChunk(0, 0, "utf-8", s); }, 1, 1},
        {"L getTextChunk", [](H &h) { (void)h.getTextChunk(0, 0, "utf-8"); }, 1, 1},
        {"S GetHash", [](H &h) { VmString s; h.GetHash("sha1", "hex", s); }, 1, 1},
        {"L getHash fails", [](H &h) { (void)h.getHash("nope", "hex"); }, 0, 0},
        {"R FindBytes", [](H &h) { VmBinData p; (void)h.FindBytes(p, 0); }, kKeep, kKeep},
        {"R FindBytes2", [](H &h) { (void)h.FindBytes2("a", 1, 0); }, kKeep, kKeep},
        {"R FindString", [](H &h) { (void)h.FindString("a", 0, "utf-8"); }, kKeep, kKeep},
        {"R ContentsEqual", [](H &h) { VmBinData o; (void)h.ContentsEqual(o); }, kKeep, kKeep},
        {"S RemoveChunk", [](H &h) { h.RemoveChunk(0, 1); }, 1, 1},
        {"S RemoveChunk past the end", [](H &h) { h.RemoveChunk(5, 1); }, 0, 0},
        {"S Truncate", [](H &h) { h.Truncate(1); }, 1, 1},
        {"S ReplaceByte bad value", [](H &h) { h.ReplaceByte(300, 1); }, 0, 0},
        {"S WriteFile bad path", [](H &h) { h.WriteFile("/nonexistent/dir/x"); }, 0, 0},
        {"S WriteAppendFile bad path", [](H &h) { h.WriteAppendFile("/nonexistent/dir/x"); }, 0, 0},
    };
    runRows<H>(rows, [] {
        std::unique_ptr<H> h(new H());
        h->AppendBinary2("ab", 2);
        return h;
    });
}

TEST(ValueHandlesLms, VmStringBuilder)
{
    typedef VmStringBuilder H;
    std::vector<Row<H>> rows = {
        {"R get_Length", [](H &h) { (void)h.get_Length(); }, kKeep, kKeep},
        {"V Clear", [](H &h) { h.Clear(); }, 1, 1},
        {"V SecureClear", [](H &h) { h.SecureClear(); }, 1, 1},
        {"V GetAsString", [](H &h) { VmString s; h.GetAsString(s); }, 1, 1},
        {"L getAsString", [](H &h) { (void)h.getAsString(); }, 1, 1},
        {"S SetString", [](H &h) { h.SetString("x"); }, 1, 1},
        {"S GetRange", [](H &h) { VmString s; h.GetRange(0, 1, s); }, 1, 1},
        {"L getRange fails", [](H &h) { (void)h.getRange(9, 1); }, 0, 0},
        {"S Append", [](H &h) { h.Append("x"); }, 1, 1},
        {"S AppendInt", [](H &h) { h.AppendInt(1); }, 1, 1},
        {"S AppendInt64", [](H &h) { h.AppendInt64(1); }, 1, 1},
        {"S AppendLine", [](H &h) { h.AppendLine("x", false); }, 1, 1},
        {"S AppendSb", [](H &h) { VmStringBuilder o; h.AppendSb(o); }, 1, 1},
        {"A AppendSb object-less", [](H &h) { VmStringBuilder o; VmStringBuilder c(o); h.AppendSb(c); }, 0, 0},
        {"S AppendEncoded", [](H &h) { VmByteData d; h.AppendEncoded(d, "hex"); }, 1, 1},
        {"S AppendEncoded fails", [](H &h) { VmByteData d; h.AppendEncoded(d, "nope"); }, 0, 0},
        {"S AppendBd", [](H &h) { VmBinData b; h.AppendBd(b, "utf-8", 0, 0); }, 1, 1},
        {"S DecodeAndAppend", [](H &h) { h.DecodeAndAppend("41", "hex", "utf-8"); }, 1, 1},
        {"S Prepend", [](H &h) { h.Prepend("x"); }, 1, 1},
        {"S InsertAt", [](H &h) { h.InsertAt(1, "x"); }, 1, 1},
        {"S InsertAt past the end", [](H &h) { h.InsertAt(9, "x"); }, 0, 0},
        {"R Replace", [](H &h) { (void)h.Replace("a", "b"); }, kKeep, kKeep},
        {"R ReplaceNoCase", [](H &h) { (void)h.ReplaceNoCase("A", "b"); }, kKeep, kKeep},
        {"S ReplaceFirst none", [](H &h) { h.ReplaceFirst("q", "b"); }, 0, 0},
        {"S ReplaceAllBetween", [](H &h) { h.ReplaceAllBetween("a", "c", "-", false); }, 1, 1},
        {"S RemoveChars", [](H &h) { h.RemoveChars(0, 1); }, 1, 1},
        {"R Contains", [](H &h) { (void)h.Contains("a", true); }, kKeep, kKeep},
        {"R StartsWith", [](H &h) { (void)h.StartsWith("a", true); }, kKeep, kKeep},
        {"R EndsWith", [](H &h) { (void)h.EndsWith("a", true); }, kKeep, kKeep},
        {"R ContentsEqual", [](H &h) { (void)h.ContentsEqual("abc", true); }, kKeep, kKeep},
        {"R ContentsEqualSb", [](H &h) { VmStringBuilder o; (void)h.ContentsEqualSb(o, true); }, kKeep, kKeep},
        {"R IndexOf", [](H &h) { (void)h.IndexOf("b"); }, kKeep, kKeep},
        {"V Trim", [](H &h) { h.Trim(); }, 1, 1},
        {"V TrimInsideSpaces", [](H &h) { h.TrimInsideSpaces(); }, 1, 1},
        {"V ToCRLF", [](H &h) { h.ToCRLF(); }, 1, 1},
        {"V ToLF", [](H &h) { h.ToLF(); }, 1, 1},
        {"V ToLowercase", [](H &h) { h.ToLowercase(); }, 1, 1},
        {"V ToUppercase", [](H &h) { h.ToUppercase(); }, 1, 1},
        {"S GetEncoded", [](H &h) { VmString s; h.GetEncoded("hex", "utf-8", s); }, 1, 1},
        {"L getEncoded fails", [](H &h) { (void)h.getEncoded("hex", "nope"); }, 0, 0},
        {"S GetAsBd", [](H &h) { VmBinData b; h.GetAsBd("utf-8", true, b); }, 1, 1},
        {"S LoadFile missing", [](H &h) { h.LoadFile("/nonexistent/x", "utf-8"); }, 0, 0},
        {"S WriteFile bad path", [](H &h) { h.WriteFile("/nonexistent/dir/x", "utf-8", false); }, 0, 0},
    };
    runRows<H>(rows, [] {
        std::unique_ptr<H> h(new H());
        h->Append("abc");
        return h;
    });
}

TEST(ValueHandlesLms, VmStream)
{
    typedef VmStream H;
    std::vector<Row<H>> rows = {
        {"R get_SourceFile", [](H &h) { VmString s; h.get_SourceFile(s); }, kKeep, kKeep},
        {"R sourceFile", [](H &h) { (void)h.sourceFile(); }, kKeep, kKeep},
        {"R put_SourceFile", [](H &h) { h.put_SourceFile(""); }, kKeep, kKeep},
        {"R sinkFile", [](H &h) { (void)h.sinkFile(); }, kKeep, kKeep},
        {"R put_SinkFile", [](H &h) { h.put_SinkFile(""); }, kKeep, kKeep},
        {"R put_SinkFileAppend", [](H &h) { h.put_SinkFileAppend(true); }, kKeep, kKeep},
        {"R put_SourceFilePart", [](H &h) { h.put_SourceFilePart(0); }, kKeep, kKeep},
        {"R put_SourceFilePartSize", [](H &h) { h.put_SourceFilePartSize(0); }, kKeep, kKeep},
        {"R put_ReadTimeoutMs", [](H &h) { h.put_ReadTimeoutMs(0); }, kKeep, kKeep},
        {"R put_WriteTimeoutMs", [](H &h) { h.put_WriteTimeoutMs(0); }, kKeep, kKeep},
        {"R put_DefaultChunkSize", [](H &h) { h.put_DefaultChunkSize(0); }, kKeep, kKeep},
        {"R stringCharset", [](H &h) { (void)h.stringCharset(); }, kKeep, kKeep},
        {"R put_StringCharset", [](H &h) { h.put_StringCharset("utf-8"); }, kKeep, kKeep},
        {"R put_StringBom", [](H &h) { h.put_StringBom(false); }, kKeep, kKeep},
        {"R get_Length", [](H &h) { (void)h.get_Length(); }, kKeep, kKeep},
        {"R put_Length", [](H &h) { h.put_Length(-1); }, kKeep, kKeep},
        {"R get_Length32", [](H &h) { (void)h.get_Length32(); }, kKeep, kKeep},
        {"R get_NumReceived", [](H &h) { (void)h.get_NumReceived(); }, kKeep, kKeep},
        {"R get_NumSent", [](H &h) { (void)h.get_NumSent(); }, kKeep, kKeep},
        {"R get_ReadFailReason", [](H &h) { (void)h.get_ReadFailReason(); }, kKeep, kKeep},
        {"R get_WriteFailReason", [](H &h) { (void)h.get_WriteFailReason(); }, kKeep, kKeep},
        {"R get_IsWriteClosed", [](H &h) { (void)h.get_IsWriteClosed(); }, kKeep, kKeep},
        {"R get_EndOfStream", [](H &h) { (void)h.get_EndOfStream(); }, kKeep, kKeep},
        {"R get_DataAvailable", [](H &h) { (void)h.get_DataAvailable(); }, kKeep, kKeep},
        {"R get_CanRead", [](H &h) { (void)h.get_CanRead(); }, kKeep, kKeep},
        {"R get_CanWrite", [](H &h) { (void)h.get_CanWrite(); }, kKeep, kKeep},
        {"S ToDecimalStr", [](H &h) { VmString s; h.ToDecimalStr("Length", s); }, 1, 1},
        {"L toDecimalStr fails", [](H &h) { (void)h.toDecimalStr("nope"); }, 0, 0},
        {"S SetSourceString", [](H &h) { h.SetSourceString("abc", "utf-8"); }, 1, 1},
        {"S SetSourceBytes", [](H &h) { VmByteData d; d.appendStr("abc"); h.SetSourceBytes(d); }, 1, 1},
        {"S ReadBytes", [](H &h) { h.SetSourceString("abc", "utf-8"); VmByteData d; h.ReadBytes(d); }, 1, 1},
        {"S ReadString", [](H &h) { h.SetSourceString("abc", "utf-8"); VmString s; h.ReadString(s); }, 1, 1},
        {"L readString", [](H &h) { h.SetSourceString("abc", "utf-8"); (void)h.readString(); }, 1, 1},
        {"S ReadNBytes", [](H &h) { h.SetSourceString("abc", "utf-8"); VmByteData d; h.ReadNBytes(2, d); }, 1, 1},
        {"S ReadToCRLF", [](H &h) { h.SetSourceString("a\r\n", "utf-8"); VmString s; h.ReadToCRLF(s); }, 1, 1},
        {"L readToCRLF", [](H &h) { h.SetSourceString("a\r\n", "utf-8"); (void)h.readToCRLF(); }, 1, 1},
        {"S ReadUntilMatch empty match", [](H &h) { VmString s; h.ReadUntilMatch("", s); }, 0, 0},
        {"L readUntilMatch", [](H &h) { h.SetSourceString("a;b", "utf-8"); (void)h.readUntilMatch(";"); }, 1, 1},
        {"S ReadBytesENC", [](H &h) { h.SetSourceString("abc", "utf-8"); VmString s; h.ReadBytesENC("hex", s); }, 1, 1},
        {"L readBytesENC bad name", [](H &h) { h.SetSourceString("abc", "utf-8"); (void)h.readBytesENC("nope"); }, 0, 0},
        {"S ReadNBytesENC", [](H &h) { h.SetSourceString("abc", "utf-8"); VmString s; h.ReadNBytesENC(1, "hex", s); }, 1, 1},
        {"L readNBytesENC", [](H &h) { h.SetSourceString("abc", "utf-8"); (void)h.readNBytesENC(1, "hex"); }, 1, 1},
        {"S ReadBd", [](H &h) { h.SetSourceString("abc", "utf-8"); VmBinData b; h.ReadBd(b); }, 1, 1},
        {"S ReadSb", [](H &h) { h.SetSourceString("abc", "utf-8"); VmStringBuilder s; h.ReadSb(s); }, 1, 1},
        {"A ReadSb object-less", [](H &h) { VmStringBuilder o; VmStringBuilder c(o); h.ReadSb(c); }, 0, 0},
        {"S WriteBytes to a joined stream", [](H &h) { VmStream r; h.SetSinkStream(r); VmByteData d; d.appendStr("a"); h.WriteBytes(d); }, 1, 1},
        {"S WriteByte", [](H &h) { VmStream r; h.SetSinkStream(r); h.WriteByte(1); }, 1, 1},
        {"S WriteString", [](H &h) { VmStream r; h.SetSinkStream(r); h.WriteString("a"); }, 1, 1},
        {"S WriteBytesENC bad name", [](H &h) { h.WriteBytesENC("00", "nope"); }, 0, 0},
        {"S WriteBd", [](H &h) { VmStream r; h.SetSinkStream(r); VmBinData b; b.AppendByte(1); h.WriteBd(b); }, 1, 1},
        {"S WriteSb", [](H &h) { VmStream r; h.SetSinkStream(r); VmStringBuilder s; s.Append("a"); h.WriteSb(s); }, 1, 1},
        {"S WriteClose", [](H &h) { h.WriteClose(); }, 1, 1},
        {"S SetSinkStream", [](H &h) { VmStream r; h.SetSinkStream(r); }, 1, 1},
        {"S SetSourceStream", [](H &h) { VmStream r; h.SetSourceStream(r); }, 1, 1},
        {"V Reset", [](H &h) { h.Reset(); }, 1, 1},
        {"S RunStream", [](H &h) { h.SetSourceString("abc", "utf-8"); h.put_SinkFile("/dev/null"); h.RunStream(); }, 1, 1},
        {"T ReadBytesAsync (untouched)", [](H &h) { del(h.ReadBytesAsync()); }, kKeep, kKeep},
        {"T WriteStringAsync (untouched)", [](H &h) { del(h.WriteStringAsync("a")); }, kKeep, kKeep},
        {"S LoadTaskCaller without task", [](H &h) { VmTask t; h.LoadTaskCaller(t); }, kKeep, kKeep},
    };
    runRows<H>(rows, [] {
        std::unique_ptr<H> h(new H());
        h->put_ReadTimeoutMs(100);
        return h;
    });
}
