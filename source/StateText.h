#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The checks a saved state's text passes before JUCE's parser and value tree see it. */
namespace flintwick::state
{
/** The parser and the value tree recurse once per level of nesting, so a hostile block nested
    deeply enough would overflow the stack. Our own blocks are two levels deep. */
constexpr int maxDepth = 64;

/** Our own blocks are under 200 bytes. JUCE's parser needs seconds and hundreds of megabytes
    for tens of megabytes of text, so anything larger than this is refused. */
constexpr int maxTextBytes = 1 << 20;

/** Checks the text of a framed block (JUCE's binary XML: a magic number, the length, the
    text) with expat: well-formed XML, well-formed UTF-8 whatever the declaration says, no
    attribute twice on one element, elements nested at most maxDepth deep, at most
    maxTextBytes of text. Also refused: a document type declaration (expat would expand its
    entities where JUCE does not, so the two parsers would see different structures) and a
    processing instruction once the root has begun (JUCE's parser loops forever on one
    followed by text). The text is taken as JUCE will see it: at most the length field's
    bytes, at most to the end of the data, up to the first zero byte. */
bool isAcceptableText (const void* data, int sizeInBytes);

/** JUCE's number parser gathers an exponent's digits in an int, which overflows from ten
    significant digits on. Such a value is either zero or beyond any float, so it is read
    here instead: +-0 or +-infinity, as a shorter exponent of the same sign would give.
    Returns nothing for every other text, which JUCE reads as it always has. */
std::optional<double> valueWithOverlongExponent (const juce::String& text);
} // namespace flintwick::state
