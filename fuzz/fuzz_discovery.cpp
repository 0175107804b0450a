// Any datagram on the discovery port, through the question and answer
// parsers: whatever a name comes out as is one short line with nothing that
// could hide or reorder text, and goes out and comes back as itself with its
// token.

#include "network/discovery.h"
#include "protocol/message.h"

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
    const int version = discovery::QuestionVersion(bytes);
    Require(version == (bytes == discovery::Question() ? 2 : bytes == "PELGAR?1" ? 1 : 0));

    const std::optional<discovery::Answered> answered = discovery::ParseAnswer(bytes);
    if (!answered)
        return 0;
    const QString &name = answered->name;
    Require(!name.isEmpty() && name.size() <= discovery::MaxName);
    Require(name == name.simplified());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Surrogates only in whole pairs.
        if (name.at(i).isHighSurrogate())
            Require(i + 1 < name.size() && name.at(++i).isLowSurrogate());
        else
            Require(!name.at(i).isLowSurrogate());
    }
    const QList<uint> characters = name.toUcs4();
    Require(!QChar::isMark(characters.first()));
    for (const char32_t c : characters)
        Require(!HiddenInText(c));
    // What a host sends with that name and token: no longer than a question
    // and the name, and read back as itself.
    const QByteArray answer = discovery::Answer(2, name, answered->token);
    Require(answer.size() <= discovery::MaxAnswer);
    Require(answer.size() <= discovery::Question().size() + name.toUtf8().size());
    Require(discovery::ParseAnswer(answer) == answered);
    Require(!discovery::ParseAnswer(discovery::Answer(1, name, answered->token)));
    return 0;
}
