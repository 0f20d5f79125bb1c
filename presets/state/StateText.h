#pragma once

#include "StateLimits.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** How a saved state block is read: the checks its text passes before JUCE's parser and value
    tree see it, and what it gives each parameter. The plug-in, the renderer's preset check and
    the tools all read blocks through here. And how the plug-in writes a value's text. */
namespace flintwick::state
{
/** Checks the text of a framed block (JUCE's binary XML: a magic number, the length, the
    text) with expat: well-formed XML, well-formed UTF-8 whatever the declaration says, no
    attribute twice on one element, elements nested at most maxDepth deep, at most
    maxTextBytes of text. Also refused: a document type declaration (expat would expand its
    entities where JUCE does not, so the two parsers would see different structures) and a
    processing instruction once the root has begun (JUCE's parser loops forever on one
    followed by text). The text is taken as JUCE will see it: at most the length field's
    bytes, at most to the end of the data, up to the first zero byte. */
bool isAcceptableText (const void* data, int sizeInBytes);

/** A saved state block as the plug-in reads it: its text passes isAcceptableText, is framed
    as JUCE frames it (a magic number, the length, the text: cut at the data's end or at its
    first zero byte) and parses as XML whose root is PARAMS (in any case). Returns nothing for
    a block the plug-in ignores, with the reason in whyNot. */
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes, juce::String& whyNot);

/** What a parsed block gives one parameter, as the plug-in's value tree takes it: the last
    element carrying the parameter's ID decides. No such element leaves the parameter as it
    was; one without a value sets its default. */
struct ParameterEntry
{
    bool mentioned = false;
    std::optional<juce::String> text; // the value's text, when the deciding element has one
};

ParameterEntry entryFor (const juce::XmlElement& root, const juce::String& parameterId);

/** The number the plug-in takes from a value's text, before its range clamps it: JUCE's
    reading of the text, but for an overlong exponent (see valueWithOverlongExponent) and for
    "nan", which reads as no number at all: 0. */
double numberFromText (const juce::String& text);

/** The value the plug-in writes in place of a text JUCE would misread (an overlong exponent,
    or NaN), else nothing. */
std::optional<double> correctedValue (const juce::String& text);

/** JUCE's number parser gathers an exponent's digits in an int, which overflows from ten
    significant digits on. Such a value is either zero or beyond any float, so it is read
    here instead: +-0 or +-infinity, as a shorter exponent of the same sign would give.
    Returns nothing for every other text, which JUCE reads as it always has. */
std::optional<double> valueWithOverlongExponent (const juce::String& text);

/** A number's text in a saved state, as JUCE writes a number into a value tree's XML under the
    "C" locale, whatever locale the process is in (JUCE's own writing takes the process's C++
    locale, whose decimal comma and digit groups would read back as other values): from 1e-5
    to 1e6 to 16 significant digits without the zeros that end them, one decimal kept
    ("1500.0", "0.2999999821186066"), the rest with an exponent ("1.0e-7"). The text is
    numberText::stateValue's, which the VST3 state of the JUCE-free builds writes too. */
juce::String valueText (double value);
} // namespace flintwick::state
