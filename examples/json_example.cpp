// Loads a JSON document, edits it, queries it, saves it to a file and reads it back, using
// only the public JSON handles. Usage: json_example <directory for the saved file>
// Prints "json example ok" and exits 0 when every step gave what it should.
#include <cstdio>
#include <cstring>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/json/VmJsonArray.h>
#include <velmora/json/VmJsonObject.h>

namespace {

int g_failures = 0;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

bool same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    std::string path = dir + "/json_example_out.json";

    VmJsonObject json;
    json.put_Utf8(true);

    // Load.
    check(json.Load("{\"store\":{\"name\":\"Corner shop\",\"open\":true,"
                    "\"items\":[{\"sku\":\"A-1\",\"price\":2.5},{\"sku\":\"B-7\",\"price\":10}]}}"),
          "Load");

    // Edit: paths create what is missing.
    check(json.UpdateString("store.address.city", "Z\xC3\xBCrich"), "UpdateString");
    check(json.UpdateInt("store.items[1].stock", 3), "UpdateInt");
    check(json.UpdateBool("store.open", false), "UpdateBool");
    VmJsonArray *items = json.ArrayOf("store.items");
    check(items != nullptr, "ArrayOf");
    if (items) {
        check(items->AddObjectAt(-1), "AddObjectAt");
        VmJsonObject *item = items->ObjectAt(items->get_Size() - 1);
        check(item != nullptr, "ObjectAt");
        if (item) {
            item->AppendString("sku", "C-3");
            item->UpdateNumber("price", "0.99");
            delete item;
        }
        delete items;
    }

    // Query.
    check(json.SizeOfArray("store.items") == 3, "SizeOfArray");
    check(same(json.stringOf("store.address.city"), "Z\xC3\xBCrich"), "stringOf city");
    check(json.IntOf("store.items[1].stock") == 3, "IntOf");
    check(!json.BoolOf("store.open"), "BoolOf");
    json.put_I(2);
    check(same(json.stringOf("store.items[i].sku"), "C-3"), "stringOf with I");
    VmJsonObject *rec = json.FindRecord("store.items", "sku", "B-*", true);
    check(rec != nullptr && rec->IntOf("price") == 10, "FindRecord");
    delete rec;

    // Save, then read back into a second object.
    json.put_EmitCompact(false);
    check(json.WriteFile(path.c_str()), "WriteFile");
    VmJsonObject back;
    back.put_Utf8(true);
    check(back.LoadFile(path.c_str()), "LoadFile");
    check(same(back.stringOf("store.items[2].price"), "0.99"), "read back price");
    check(same(back.stringOf("store.name"), "Corner shop"), "read back name");
    std::remove(path.c_str());

    if (g_failures) {
        std::printf("json example: %d failure(s)\n%s\n", g_failures, json.lastErrorText());
        return 1;
    }
    std::printf("json example ok\n");
    return 0;
}
