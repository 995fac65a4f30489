#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

// Converts between the site's bytes and the text widgets show, in the
// encoding the site file's declaration names (ISO-8859-1 when it names
// none). A character that encoding cannot hold is stored as an HTML numeric
// character reference ("&#8364;"): the texts are HTML, so the page shows it
// and nothing typed is lost. Decode turns those references back into the
// characters, so a box shows what was typed and Encode(Decode(bytes)) gives
// the same bytes back; a reference typed as such ("&#xE9;", "&eacute;", or
// "&#233;" in ISO-8859-1, which holds the character) stays as written.
class TSiteText {
public:
    void SetEncoding(const std::string& name);
    const std::string& Encoding() const { return FEncoding; }
    bool Utf8() const { return FUtf8; }

    QString Decode(std::string_view bytes) const;
    // Whether the encoding cannot hold the character, which Encode then
    // writes as a reference.
    bool Lacks(char32_t code) const;
    // references, when given, is set when a character became a reference.
    std::string Encode(const QString& text, bool* references = nullptr) const;
    // Encode for a value the site keeps (not a search or a lookup): when a
    // character the encoding lacks is stored as a reference, StoredReference
    // is called.
    std::string Store(const QString& text) const;
    std::function<void()> StoredReference;

private:
    std::string FEncoding = "ISO-8859-1";
    bool FLatin1 = true;
    bool FUtf8 = false;
};
