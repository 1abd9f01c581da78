/*
 * Converts strings in both directions by explicit length rather than up to a terminator, so zero
 * characters inside a text survive and an empty string stays empty.
 */
#pragma once

#include <rtl/ustring.hxx>

#include <string>

// UTF-8 on our side of the bridge, UTF-16 on UNO's.
class UnoText
{
public:
    static rtl::OUString toUno(const std::string &text)
    {
        return rtl::OUString(text.data(), static_cast<sal_Int32>(text.size()),
                             RTL_TEXTENCODING_UTF8);
    }
    static std::string fromUno(const rtl::OUString &text)
    {
        const rtl::OString utf8 = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
        return std::string(utf8.getStr(), static_cast<std::size_t>(utf8.getLength()));
    }
};
