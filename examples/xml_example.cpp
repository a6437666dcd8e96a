// Example: loading, editing, querying and saving an XML document with VmXml.
//
// Uses only the installed public headers. Build it against an installed library with the
// small project in examples/xml/ (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 xml_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with an optional directory for its scratch file (default /tmp). It prints what it
// finds and "xml example ok" when every step went as expected.
#include <cstdio>
#include <cstring>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/xml/VmXml.h>

namespace {

int g_failures = 0;

void check(bool ok, const char *what, VmXml *h = nullptr)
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
    std::string path = std::string(argc > 1 ? argv[1] : "/tmp") + "/velmora_xml_example.xml";

    VmXml xml;
    xml.put_Utf8(true);

    // 1. Load a document from text.
    const char *text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<library>"
        "<book id=\"b1\"><title>Dune</title><year>1965</year></book>"
        "<book id=\"b2\"><title>Solaris</title><year>1961</year></book>"
        "</library>";
    check(xml.LoadXml(text), "LoadXml", &xml);
    std::printf("root: %s, %d books\n", xml.tag(), xml.get_NumChildren());

    // 2. Edit: a new record through paths, an attribute, changed content.
    VmXml *book = xml.NewChild("book", "");
    check(book != nullptr, "NewChild", &xml);
    if (book) {
        book->AddAttribute("id", "b3");
        book->NewChild2("title", "Neuromancer & Co");
        book->NewChildInt2("year", 1984);
        delete book;  // the document stays: the root handle still stands on it
    }
    xml.UpdateChildContent("book[0]|year", "1970");
    xml.SortRecordsByContentInt("year", true);

    // 3. Query: walk the records, read by path, search.
    VmXml *rec = xml.FirstChild();
    while (rec) {
        std::printf("%s: %s (%d)\n", rec->getAttrValue("id"), rec->childContent("title"),
                    rec->GetChildIntValue("year"));
        if (!rec->NextSibling2()) {
            delete rec;
            rec = nullptr;
        }
    }
    VmXml *found = xml.SearchForContent(nullptr, "title", "Neuro*");
    check(found != nullptr, "SearchForContent", &xml);
    if (found) {
        check(std::strcmp(found->tagPath(), "book[2]|title") == 0, "tag path of the search result");
        delete found;
    }
    check(std::strcmp(xml.velmoraPath("book[0]|title|*"), "Solaris") == 0, "path language");

    // 4. Save to a file and load it back into a second handle.
    xml.put_EmitCompact(false);
    check(xml.SaveXml(path.c_str()), "SaveXml", &xml);
    VmXml copy;
    copy.put_Utf8(true);
    check(copy.LoadXmlFile(path.c_str()), "LoadXmlFile", &copy);
    check(copy.NumChildrenHavingTag("book") == 3, "three books after reloading");
    check(std::strcmp(copy.childContent("book[2]|title"), "Neuromancer & Co") == 0, "entity round trip");
    VmString out;
    check(copy.GetXml(out), "GetXml", &copy);
    check(std::strstr(out.getUtf8(), "Neuromancer &amp; Co") != nullptr, "escaped output");
    std::remove(path.c_str());

    std::printf("%s\n", out.getUtf8());
    if (g_failures) {
        std::printf("xml example failed (%d)\n", g_failures);
        return 1;
    }
    std::printf("xml example ok\n");
    return 0;
}
