#include "datakit/pictures_demo.h"

#include "datakit/cursor.h"
#include "datakit/font.h"
#include "datakit/pcx.h"

void KitDemo_AddPictures(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive
    KitPalette pal = Kit_DefaultPalette();
    std::vector<uint8_t> pcx = Kit_WritePcxPalette(pal);
    for (const char *name : {"gameart.pcx", "guipal.pcx", "fx.pcx", "cursors.pcx", "colorlogos.pcx"})
        files.push_back({std::string("data/palettes/") + name, pcx});
    files.push_back({"data/palettes/gameart.pal", Kit_WriteRawPalette(pal)});

    // The fonts the front-end screens ask for, all drawn from one shape set:
    // the dialogs' text at a pixel a shape cell, six pixels a letter as the
    // screens' own layouts reckon (a description line of width / 6 letters,
    // a map's "W x H" in the 50 pixels beside its player count, the filter
    // boxes), their headings at two, the battle's text at two.
    KitFontDesc text;
    text.scale = 1;
    text.scaleDivisor = 1;
    text.tracking = 0;
    text.numeralTracking = 0;
    text.pairSections = {{"Uppercase Uppercase Pairs", {{"AV", -2}, {"VA", -2}, {"AT", -1}, {"TA", -1}}},
                         {"Uppercase Lowercase Pairs", {{"Te", -2}, {"To", -2}, {"Va", -1}}}};
    KitFontDesc bold = text;
    bold.ink = KIT_PAL_GOLD;
    KitFontDesc heading = text;
    heading.scale = 2;
    heading.scaleDivisor = 1;
    heading.ink = KIT_PAL_GOLD;
    KitFontDesc battle = text;
    battle.scale = 2;
    battle.scaleDivisor = 1;
    Kit_AddFont(files, "data/fonts/b_times new roman (100)", text);
    Kit_AddFont(files, "data/fonts/b_times new roman (100b)", bold);
    Kit_AddFont(files, "data/fonts/ig_times new roman (100)", battle);
    Kit_AddFont(files, "data/fonts/lombardic (cd)", heading);

    Kit_AddCursorSet(files);
}
