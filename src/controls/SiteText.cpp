/*
 * Converts between stored bytes and QString along one of three paths, chosen once by SetEncoding:
 * UTF-8, ISO-8859-1, or a Qt codec found by name. Decode and Encode are a pair tied together by
 * Lacks: Encode writes a numeric reference for a character the encoding cannot hold, and Decode
 * turns back just the references whose character Lacks reports. A change to the form of the
 * reference in one must be made in the other, or text would no longer survive the round trip.
 * Store is Encode with a notice to the owner.
 */
#include "SiteText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool Named(const std::string& name, const char* what) {
    return QString::fromLatin1(name.c_str()).compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

void AppendReference(std::string& out, char32_t code) {
    out += "&#";
    out += std::to_string(static_cast<unsigned long>(code));
    out += ';';
}

}  // namespace

void TSiteText::SetEncoding(const std::string& name) {
    FEncoding = name.empty() ? "ISO-8859-1" : name;
    // A name Qt has no decoder for takes the ISO-8859-1 path, while Encoding() still returns the
    // name as given. The other methods test FUtf8 before FLatin1, so UTF-8 wins should both be
    // set.
    FLatin1 = Named(FEncoding, "ISO-8859-1") || Named(FEncoding, "latin1") ||
              !QStringDecoder(FEncoding.c_str()).isValid();
    FUtf8 = Named(FEncoding, "UTF-8") || Named(FEncoding, "UTF8");
}

QString TSiteText::Decode(std::string_view bytes) const {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (FUtf8) return QString::fromUtf8(bytes.data(), size);
    QString text;
    if (FLatin1) {
        text = QString::fromLatin1(bytes.data(), size);
    } else {
        QStringDecoder decoder(FEncoding.c_str());
        text = decoder.decode(QByteArrayView(bytes.data(), size));
    }
    // The references Encode writes are ASCII, so they are found in the
    // decoded text as they stand in the bytes.
    qsizetype at = text.indexOf(QLatin1String("&#"));
    if (at < 0) return text;
    QString shown;
    shown.reserve(text.size());
    qsizetype copied = 0;
    for (; at >= 0; at = text.indexOf(QLatin1String("&#"), at + 1)) {
        if (at < copied) continue;
        // Plain decimal digits without a leading zero, seven at most
        // (U+10FFFF is 1114111), and ";", as Encode writes them.
        qsizetype end = at + 2;
        uint code = 0;
        // Reads up to eight digits, one more than is allowed, so that a longer number fails the
        // check below; even 99999999 fits in a uint, so code cannot overflow.
        while (end < text.size() && end - at < 10 && text[end] >= u'0' && text[end] <= u'9') {
            code = code * 10 + (text[end].unicode() - u'0');
            ++end;
        }
        const qsizetype digits = end - at - 2;
        // The order matters: digits < 1 is ruled out before text[at + 2] is read, and the end of
        // the text before text[end]. In ISO-8859-1, "&#8364;" passes, while "&#233;" fails at
        // Lacks and stays as typed.
        if (digits < 1 || digits > 7 || text[at + 2] == u'0' || end >= text.size() ||
            text[end] != u';' || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF ||
            !Lacks(code)) {
            continue;
        }
        shown += QStringView(text).mid(copied, at - copied);
        const char32_t one = code;
        shown += QString::fromUcs4(&one, 1);
        copied = end + 1;
    }
    // The rest of the text, with any references that were passed over still in it.
    shown += QStringView(text).mid(copied);
    return shown;
}

// StoredReference is called once per value, however many characters became references.
std::string TSiteText::Store(const QString& text) const {
    bool references = false;
    std::string bytes = Encode(text, &references);
    if (references && StoredReference) StoredReference();
    return bytes;
}

bool TSiteText::Lacks(char32_t code) const {
    if (FUtf8) return false;
    if (FLatin1) return code >= 0x100;
    QStringEncoder one(FEncoding.c_str(), QStringConverter::Flag::Stateless);
    const QByteArray bytes = one.encode(QString::fromUcs4(&code, 1));
    return one.hasError() || bytes.isEmpty();
}

// The flag is set but not cleared here, so the caller must start it at false.
std::string TSiteText::Encode(const QString& text, bool* references) const {
    if (FUtf8) return text.toStdString();
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    if (FLatin1) {
        // toUcs4 joins surrogate pairs, so U+1F600 gives the one reference "&#128512;" and not two
        // halves, which Decode would refuse.
        for (const uint code : text.toUcs4()) {
            if (code < 0x100) {
                out += static_cast<char>(code);
            } else {
                AppendReference(out, code);
                if (references) *references = true;
            }
        }
        return out;
    }
    // Any other encoding: whole text at once when it can, else character by
    // character so that only the ones it lacks become references.
    QStringEncoder whole(FEncoding.c_str(), QStringConverter::Flag::Stateless);
    const QByteArray encoded = whole.encode(text);
    if (!whole.hasError()) return encoded.toStdString();
    for (const uint code : text.toUcs4()) {
        // A new encoder for each character, so that an error left by one cannot count against the
        // next.
        QStringEncoder one(FEncoding.c_str(), QStringConverter::Flag::Stateless);
        const char32_t one32 = code;
        const QByteArray bytes = one.encode(QString::fromUcs4(&one32, 1));
        if (one.hasError() || bytes.isEmpty()) {
            AppendReference(out, code);
            if (references) *references = true;
        } else {
            out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }
    return out;
}
