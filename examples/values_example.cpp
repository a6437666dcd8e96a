// Example: moving bytes and text between the value handles (VmBinData, VmStringBuilder), a
// pair of joined streams (VmStream) with a writer thread, an XML document (VmXml) and a JSON
// object (VmJsonObject).
//
// Uses only the installed public headers. Build it against an installed library with the
// small project in examples/values/ (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 values_example.cpp $(pkg-config --static --cflags --libs velmora) -pthread
// Run it with an optional directory for its scratch file (default /tmp). It prints what it
// finds and "values example ok" when every step went as expected.
#include <cstdio>
#include <string>
#include <thread>

#include <velmora/api/VmBinData.h>
#include <velmora/api/VmStream.h>
#include <velmora/api/VmString.h>
#include <velmora/api/VmStringBuilder.h>
#include <velmora/json/VmJsonObject.h>
#include <velmora/xml/VmXml.h>

namespace {

int g_failures = 0;

void check(bool ok, const char *what, VmMultiByteBase *h = nullptr)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n", what);
    if (h)
        std::printf("%s\n", h->lastErrorText());
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : "/tmp";

    // 1. An XML document written into a builder, then as bytes in its declared charset.
    VmXml xml;
    xml.put_Utf8(true);
    check(xml.LoadXml("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
                      "<order id=\"7\"><item>caf\xC3\xA9</item><qty>2</qty></order>"),
          "LoadXml", &xml);
    VmStringBuilder text;
    text.put_Utf8(true);
    check(xml.GetXmlSb(text), "GetXmlSb", &xml);
    std::printf("XML as text: %d characters\n", text.get_Length());
    VmBinData bytes;
    bytes.put_Utf8(true);
    check(xml.GetXmlBd(bytes), "GetXmlBd", &xml);
    std::printf("XML as ISO-8859-1 bytes: %d bytes, sha256 %s\n", bytes.get_NumBytes(),
                bytes.getHash("sha256", "hexlower"));

    // 2. The bytes through two joined streams: a writer thread, a reader here.
    VmStream writer, reader;
    check(writer.SetSinkStream(reader), "SetSinkStream", &writer);
    reader.put_ReadTimeoutMs(10000);
    std::thread t([&] {
        check(writer.WriteBd(bytes), "WriteBd", &writer);
        check(writer.WriteClose(), "WriteClose", &writer);
    });
    VmBinData received;
    while (!reader.get_EndOfStream()) {
        if (!reader.ReadBd(received)) {
            check(false, "ReadBd", &reader);
            break;
        }
    }
    t.join();
    check(received.ContentsEqual(bytes), "the stream delivers the same bytes");

    // 3. The received bytes as a document again, its content into a builder.
    VmXml again;
    again.put_Utf8(true);
    check(again.LoadBd(received, true), "LoadBd", &again);
    VmStringBuilder item;
    item.put_Utf8(true);
    check(again.GetChildContentSb("item", item), "GetChildContentSb", &again);
    std::printf("item: %s\n", item.getAsString());
    check(item.ContentsEqual("caf\xC3\xA9", true), "the item reads back");

    // 4. The document's bytes carried in a JSON object as base64, and back.
    VmJsonObject json;
    json.put_Utf8(true);
    check(json.UpdateString("order.item", item.getAsString()), "UpdateString", &json);
    check(json.UpdateBd("order.xml", "base64", received), "UpdateBd", &json);
    VmBinData fromJson;
    check(json.BytesOf("order.xml", "base64", fromJson), "BytesOf", &json);
    check(fromJson.ContentsEqual(bytes), "the JSON object carries the same bytes");
    VmBinData emitted;
    check(json.EmitBd(emitted), "EmitBd", &json);
    std::printf("JSON: %s\n", emitted.getString("utf-8"));

    // 5. A file written from the builder and read back as bytes.
    std::string path = dir + "/values_example.txt";
    check(text.WriteFile(path.c_str(), "utf-8", false), "WriteFile", &text);
    VmBinData file;
    check(file.LoadFile(path.c_str()), "LoadFile", &file);
    check(file.getString("utf-8") && text.ContentsEqual(file.getString("utf-8"), true), "the file holds the text");
    std::remove(path.c_str());

    if (g_failures) {
        std::printf("%d step(s) failed\n", g_failures);
        return 1;
    }
    std::printf("values example ok\n");
    return 0;
}
