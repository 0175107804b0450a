// Any datagram on the discovery port, through the question and answer
// parsers: whatever a name comes out as is one short line with nothing that
// could hide or reorder text, and goes out and comes back as itself.

#include "network/discovery.h"
#include "network/message.h"

#include <cstdint>
#include <cstdlib>

namespace {
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Require(discovery::IsQuestion(bytes) == (bytes == discovery::Question()));

    const std::optional<QString> name = discovery::ParseAnswer(bytes);
    if (!name)
        return 0;
    Require(!name->isEmpty() && name->size() <= discovery::MaxName);
    Require(*name == name->simplified());
    for (qsizetype i = 0; i < name->size(); ++i) {
        // Surrogates only in whole pairs.
        if (name->at(i).isHighSurrogate())
            Require(i + 1 < name->size() && name->at(++i).isLowSurrogate());
        else
            Require(!name->at(i).isLowSurrogate());
    }
    const QList<uint> characters = name->toUcs4();
    Require(!QChar::isMark(characters.first()));
    for (const char32_t c : characters)
        Require(!HiddenInText(c));
    const QByteArray answer = discovery::Answer(*name);
    Require(answer.size() <= discovery::MaxAnswer);
    Require(discovery::ParseAnswer(answer) == name);
    return 0;
}
