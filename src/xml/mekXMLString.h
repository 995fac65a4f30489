#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

// A name, a text or an attribute value of an element. As read, it is a view
// into the document's source text, which no edit ever changes; once set, it
// owns a copy of its bytes. Either way it reads like a std::string_view, and
// converts to std::string where one is wanted.
//
// A reference to the value an element returns stays valid as long as the
// value's place does (the element, or the attribute until its list changes),
// and always shows the current value.
//
// A document holds a few of these for every element, so one takes 12 bytes:
// a pointer and 29 bits of length. A value of kLong bytes or more is always
// owned, and its length is stored in front of its bytes.
#pragma pack(push, 4)
class TmekXMLString {
public:
    TmekXMLString() = default;
    explicit TmekXMLString(std::string_view text) { Assign(text); }
    ~TmekXMLString() { Release(); }
    TmekXMLString(const TmekXMLString& other) : FSpare(other.FSpare) {
        if (other.FOwned) {
            Assign(other.View());
        } else {
            FData = other.FData;
            FSize = other.FSize;
        }
    }
    TmekXMLString(TmekXMLString&& other) noexcept
        : FData(other.FData), FSize(other.FSize), FOwned(other.FOwned), FSpare(other.FSpare) {
        other.Forget();
    }
    TmekXMLString& operator=(const TmekXMLString& other) {
        if (this != &other) {
            if (other.FOwned) {
                Assign(other.View());
            } else {
                Release();
                FData = other.FData;
                FSize = other.FSize;
            }
        }
        return *this;
    }
    TmekXMLString& operator=(TmekXMLString&& other) noexcept {
        if (this != &other) {
            Release();
            FData = other.FData;
            FSize = other.FSize;
            FOwned = other.FOwned;
            other.Forget();
        }
        return *this;
    }

    // Owns a copy of text from now on (text may lie in this value itself).
    void Assign(std::string_view text) {
        if (text.empty()) {
            Release();
            return;
        }
        const bool isLong = text.size() >= kLong;
        const std::size_t front = isLong ? sizeof(std::size_t) : 0;
        char* copy = new char[front + text.size()];
        if (isLong) {
            const std::size_t size = text.size();
            std::memcpy(copy, &size, sizeof(std::size_t));
        }
        std::memcpy(copy + front, text.data(), text.size());
        Release();
        FData = copy + front;
        FSize = isLong ? kLong : static_cast<std::uint32_t>(text.size());
        FOwned = true;
    }
    // Shows text, which must outlive this value (the document's source).
    void Refer(std::string_view text) {
        if (text.size() >= kLong) {
            Assign(text);
            return;
        }
        Release();
        FData = text.data();
        FSize = static_cast<std::uint32_t>(text.size());
    }
    void Clear() { Release(); }

    std::string_view View() const { return {FData, size()}; }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    std::string str() const { return std::string(View()); }

    const char* data() const { return FData; }
    std::size_t size() const {
        if (FSize != kLong) return FSize;
        std::size_t size;
        std::memcpy(&size, FData - sizeof(std::size_t), sizeof(std::size_t));
        return size;
    }
    std::size_t length() const { return size(); }
    bool empty() const { return FSize == 0; }
    const char* begin() const { return FData; }
    const char* end() const { return FData + size(); }
    char operator[](std::size_t i) const { return FData[i]; }
    char front() const { return FData[0]; }
    char back() const { return FData[size() - 1]; }
    std::size_t find(std::string_view what, std::size_t from = 0) const {
        return View().find(what, from);
    }
    std::size_t find(char what, std::size_t from = 0) const { return View().find(what, from); }
    std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
        return View().substr(from, count);
    }
    bool starts_with(std::string_view what) const { return View().starts_with(what); }
    bool ends_with(std::string_view what) const { return View().ends_with(what); }

    // True while the value owns its bytes (it was set, not read).
    bool Owned() const { return FOwned; }
    // Two bits (0 and 1) the holder of the value may use for itself; a copy
    // made from the value keeps them, an assignment leaves them.
    bool Spare(int bit) const { return (FSpare >> bit) & 1u; }
    void SetSpare(int bit, bool on) {
        FSpare = on ? (FSpare | (1u << bit)) : (FSpare & ~(1u << bit));
    }

    friend bool operator==(const TmekXMLString& a, const TmekXMLString& b) {
        return a.View() == b.View();
    }
    friend bool operator==(const TmekXMLString& a, std::string_view b) { return a.View() == b; }
    friend std::strong_ordering operator<=>(const TmekXMLString& a, const TmekXMLString& b) {
        return a.View() <=> b.View();
    }
    friend std::strong_ordering operator<=>(const TmekXMLString& a, std::string_view b) {
        return a.View() <=> b;
    }
    friend std::string operator+(std::string a, const TmekXMLString& b) {
        return a.append(b.View());
    }
    friend std::string operator+(const TmekXMLString& a, std::string_view b) {
        std::string s(a.View());
        return s.append(b);
    }
    friend std::string operator+(const TmekXMLString& a, const TmekXMLString& b) {
        return a + b.View();
    }
    friend std::string operator+(const TmekXMLString& a, char b) {
        std::string s(a.View());
        s.push_back(b);
        return s;
    }
    friend std::ostream& operator<<(std::ostream& out, const TmekXMLString& s) {
        return out << s.View();
    }

private:
    void Release() {
        if (FOwned) delete[] (FSize == kLong ? FData - sizeof(std::size_t) : FData);
        Forget();
    }
    void Forget() {
        FData = "";
        FSize = 0;
        FOwned = false;
    }

    static constexpr std::uint32_t kLong = (1u << 29) - 1;

    const char* FData = "";
    std::uint32_t FSize : 29 = 0;
    std::uint32_t FOwned : 1 = false;
    std::uint32_t FSpare : 2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(TmekXMLString) == 12);

inline std::string& operator+=(std::string& a, const TmekXMLString& b) {
    return a.append(b.View());
}
