/*
 * Turns pairs of key and English text into KVT sections in the given order, as text or bytes.
 */
#include "datakit/translate.h"

#include "datakit/kvt_writer.h"
#include "datakit/qar_writer.h"

std::string Kit_TranslationText(const KitTranslations &entries, bool crlf)
{
    std::vector<KitKvtNode> sections;
    for (const auto &[key, english] : entries)
        sections.push_back(KitKvtNode::Section(key, {KitKvtNode::Key("English", english)}));
    std::string text = KitKvt_Write(sections);
    if (!crlf)
        return text;
    std::string out;
    for (char c : text) {
        // Counts on bare "\n" from KitKvt_Write: a line already ending in "\r\n" would come out as
        // "\r\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::vector<uint8_t> Kit_WriteTranslations(const KitTranslations &entries, bool crlf)
{
    return Kit_Bytes(Kit_TranslationText(entries, crlf));
}
