/*
 * Builds in memory a small set of files that stands for a battle's simulation data, with options
 * that vary it. Text contents pass through one helper that settles their line ends, while scripts
 * and models go in byte for byte. The fixed files come first and the optional ones are appended
 * after them, so equal options give the same list in the same order.
 */
#include "datakit/sim_data.h"

#include "datakit/qar_writer.h"

// Puts a CR before each LF and looks at nothing else, so the input should hold bare LF ends: a CR
// LF pair would come out as CR CR LF.
static std::string Lines(const std::string &text, bool crlf)
{
    if (!crlf) return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

KitFileList KitSimData_Files(const KitSimDataOptions &o)
{
    auto text = [&](const std::string &t) { return Kit_Bytes(Lines(t, o.crlf)); };
    // Binary stand-ins hold CR bytes of their own, which must be hashed as they are.
    std::string script = o.archerScript.empty() ? std::string("QSB\x01\r\n\x00\x02\r", 9) : o.archerScript;
    // A unit override still goes through text() below, so crlf changes its line ends too; a script
    // override is stored as given.
    std::string unit = o.archerUnit.empty() ? "[UNITINFO]\n{\n\tName=Archer;\n\tCost=60;\n}\n" : o.archerUnit;
    KitFileList files = {
        {"units/archer.uvd", text(unit)},
        {"units/knight.uvd", text("[UNITINFO]\n{\n\tName=Knight;\n\tCost=120;\n}\n")},
        {"unitscb/archercb.uvd", text("[UNITINFO]\n{\n\tName=Archer Captain;\n}\n")},
        {"canbuild/barracks/archer.kvt", text("[MENUENTRY1]\n{\n\tUnitName=ARCHER;\n}\n")},
        {"gamedata/sidedata.kvt", text("[SIDE0]\n{\n\tName=SELVANE;\n}\n")},
        {"gamedata/moveinfo.kvt", text("[CLASS0]\n{\n\tName=KBOT1;\n}\n")},
        {"objects3d/archer.q3m", Kit_Bytes(std::string("Q3M\r\n\x01\x00\r", 8))},
        {"gamedata/explosions/fire.kvt", text("[FIRE]\n{\n\tSprite=fire;\n}\n")},
        {"weapons/bow.kvt", text("[BOW]\n{\n\tRange=300;\n\tDamage=12;\n}\n")},
        {"scripts/archer.qsb", Kit_Bytes(script)},
        {"scripts/knight.qsb", Kit_Bytes(std::string("QSB\x01\n\x00\x07", 7))},
        {"ai/easy.txt", text("attack wave 6\nbuild order archer knight\n")},
    };
    if (!o.emptyFeatures) {
        files.push_back({"features/trees/oak.kvt", text("[OAK]\n{\n\tBurns=1;\n}\n")});
        files.push_back({"features/rocks/granite.kvt", text("[GRANITE]\n{\n\tReclaim=1;\n}\n")});
    }
    if (o.twins) {
        files.push_back({"DATA\\Units\\Archer.UVD", text("[UNITINFO]\n{\n\tName=Other Archer;\n}\n")});
        files.push_back({"data/weapons/bow.kvt", text("[BOW]\n{\n\tRange=1;\n}\n")});
        // Unlike the two entries before it, this one has no counterpart outside "data/".
        files.push_back({"data/weapons/sling.kvt", text("[SLING]\n{\n\tRange=200;\n}\n")});
    }
    return files;
}

KitFileList KitSimData_LooseModels()
{
    return {
        {"objects3d/Tower.Q3M", Kit_Bytes(std::string("Q3M\r\ntower", 10))},
        {"objects3d/wall.q3m", Kit_Bytes("Q3M wall")},
        {"objects3d/readme.txt", Kit_Bytes("not a model")},
    };
}
