/*
 * Writes what a VST3 module says about itself as plain text, one "field: value" line per answer,
 * in a fixed order so that two scans can be compared line by line. scanText reads the factory
 * first, then creates one plug-in instance and passes its interfaces through the bus, arrangement,
 * parameter and unit scans, all of which append to one Lines object. Result codes are written
 * beside the data they belong to, so a refused call is recorded and the scan goes on. The instance
 * is never started, which leaves it free to be asked for other bus arrangements.
 */
#include "Vst3Scan.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/iplugincompatibility.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace flintwick::vst3host
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
/** Text with its control characters, backslashes and non-ASCII bytes escaped, so that every
    field is one line and two texts differ exactly where their bytes do. */
std::string escaped (const std::string& text)
{
    std::string out;
    for (const auto c : text)
    {
        // The unsigned value keeps bytes from 0x80 up out of the control-character range and free
        // of sign extension: "é" in UTF-8 becomes \xc3\xa9.
        const auto byte = (unsigned char) c;
        // Doubling the backslash keeps a text that really contains \x41 apart from an escaped
        // byte.
        if (byte == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte >= 0x7f)
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02x", byte);
            out += hex;
        }
        else
            out += c;
    }
    return out;
}

std::string number (double v) { return exactText (v); }

/** An 8-bit text field of a fixed width: its text up to the first zero byte, or the whole field. */
template <size_t size>
std::string fieldText (const char (&field)[size])
{
    // strnlen stops at the field's width, as a completely filled field has no zero byte to end it.
    return std::string (field, strnlen (field, size));
}

std::string hex32 (uint32 v)
{
    char text[16];
    std::snprintf (text, sizeof (text), "0x%08X", (unsigned) v);
    return text;
}

/** A class ID as its four words, which do not depend on how the system lays out its bytes. */
std::string words (const TUID id)
{
    const auto fuid = FUID::fromTUID (id);
    char text[40];
    // Four groups of eight digits and three spaces make 35 characters, which fit with the closing
    // zero.
    std::snprintf (text, sizeof (text), "%08X %08X %08X %08X", (unsigned) fuid.getLong1(), (unsigned) fuid.getLong2(),
                   (unsigned) fuid.getLong3(), (unsigned) fuid.getLong4());
    return text;
}

// Names stand in for the common codes because their numbers differ between platforms. kResultTrue
// has the same value as kResultOk and so reads "ok".
std::string result (tresult r)
{
    switch (r)
    {
        case kResultOk:
            return "ok";
        case kResultFalse:
            return "false";
        case kNotImplemented:
            return "not implemented";
        case kInvalidArgument:
            return "invalid argument";
        case kNoInterface:
            return "no interface";
        default:
            return "error " + std::to_string (r);
    }
}

std::string arrangementName (SpeakerArrangement a)
{
    if (a == SpeakerArr::kMono)
        return "mono";
    if (a == SpeakerArr::kStereo)
        return "stereo";
    if (a == SpeakerArr::kEmpty)
        return "empty";
    // Other layouts appear as their speaker bits: 5.1, with its six lowest bits set, reads 0x3F.
    char text[24];
    std::snprintf (text, sizeof (text), "0x%llX", (unsigned long long) a);
    return text;
}

// Gathers the report in the order of the calls. Only values are escaped; field names are written
// as they are, so they must be single-line text already.
class Lines
{
public:
    void add (const std::string& field, const std::string& value) { out << field << ": " << escaped (value) << '\n'; }
    // 64 bits hold both signed and unsigned 32-bit answers unchanged: an infinite tail,
    // 0xFFFFFFFF, reads 4294967295 and not -1.
    void add (const std::string& field, int64 value) { add (field, std::to_string (value)); }
    std::string text() const { return out.str(); }

private:
    std::ostringstream out;
};

void scanFactory (IPluginFactory& factory, Lines& lines)
{
    // The info structures here and below start out zeroed, so a call that fills nothing in gives
    // empty or zero fields and not leftover memory.
    PFactoryInfo info {};
    lines.add ("factory.getFactoryInfo", result (factory.getFactoryInfo (&info)));
    lines.add ("factory.vendor", fieldText (info.vendor));
    lines.add ("factory.url", fieldText (info.url));
    lines.add ("factory.email", fieldText (info.email));
    lines.add ("factory.flags", hex32 ((uint32) info.flags));

    const auto count = factory.countClasses();
    lines.add ("factory.classes", count);
    // Both are optional extensions of the factory; the info2 and infoW lines of a class appear
    // only where the factory has them.
    auto factory2 = U::cast<IPluginFactory2> (&factory);
    auto factory3 = U::cast<IPluginFactory3> (&factory);
    lines.add ("factory.IPluginFactory2", factory2 != nullptr ? "yes" : "no");
    lines.add ("factory.IPluginFactory3", factory3 != nullptr ? "yes" : "no");

    for (int32 i = 0; i < count; ++i)
    {
        const auto at = "class[" + std::to_string (i) + "].";
        PClassInfo c {};
        lines.add (at + "getClassInfo", result (factory.getClassInfo (i, &c)));
        lines.add (at + "cid", words (c.cid));
        lines.add (at + "cardinality", c.cardinality);
        lines.add (at + "category", fieldText (c.category));
        lines.add (at + "name", fieldText (c.name));

        // The newer structures repeat fields of the first one. Each is written under its own
        // prefix, so that a factory whose answers disagree shows it.
        if (factory2 != nullptr)
        {
            PClassInfo2 c2 {};
            lines.add (at + "info2.getClassInfo2", result (factory2->getClassInfo2 (i, &c2)));
            lines.add (at + "info2.cid", words (c2.cid));
            lines.add (at + "info2.cardinality", c2.cardinality);
            lines.add (at + "info2.category", fieldText (c2.category));
            lines.add (at + "info2.name", fieldText (c2.name));
            lines.add (at + "info2.classFlags", hex32 (c2.classFlags));
            lines.add (at + "info2.subCategories", fieldText (c2.subCategories));
            lines.add (at + "info2.vendor", fieldText (c2.vendor));
            lines.add (at + "info2.version", fieldText (c2.version));
            lines.add (at + "info2.sdkVersion", fieldText (c2.sdkVersion));
        }

        if (factory3 != nullptr)
        {
            PClassInfoW cw {};
            lines.add (at + "infoW.getClassInfoUnicode", result (factory3->getClassInfoUnicode (i, &cw)));
            lines.add (at + "infoW.cid", words (cw.cid));
            lines.add (at + "infoW.cardinality", cw.cardinality);
            lines.add (at + "infoW.category", fieldText (cw.category));
            // The field's width is passed along because a full 16-bit field, like the 8-bit ones,
            // may have no closing zero.
            lines.add (at + "infoW.name", VST3::StringConvert::convert (cw.name, PClassInfo::kNameSize));
            lines.add (at + "infoW.classFlags", hex32 (cw.classFlags));
            lines.add (at + "infoW.subCategories", fieldText (cw.subCategories));
            lines.add (at + "infoW.vendor", VST3::StringConvert::convert (cw.vendor, PClassInfo2::kVendorSize));
            lines.add (at + "infoW.version", VST3::StringConvert::convert (cw.version, PClassInfo2::kVersionSize));
            lines.add (at + "infoW.sdkVersion", VST3::StringConvert::convert (cw.sdkVersion, PClassInfo2::kVersionSize));
        }

        // The compatibility class writes its JSON into a stream.
        if (std::strncmp (c.category, kPluginCompatibilityClass, sizeof (c.category)) == 0)
        {
            IPluginCompatibility* compatibility = nullptr;
            if (factory.createInstance (c.cid, IPluginCompatibility::iid, reinterpret_cast<void**> (&compatibility)) == kResultOk
                && compatibility != nullptr)
            {
                // Takes over the reference createInstance returned and releases it at the end of
                // this block.
                auto owner = owned (compatibility);
                auto stream = owned (new MemoryStream());
                lines.add (at + "compatibility.getCompatibilityJSON", result (compatibility->getCompatibilityJSON (stream)));
                // The stream's bytes have no closing zero, so the size sets the length. Lines.add
                // escapes the JSON's line breaks as \x0a, which keeps it on one line.
                lines.add (at + "compatibility.json", std::string (stream->getData(), (size_t) stream->getSize()));
            }
            else
                lines.add (at + "compatibility", "no IPluginCompatibility instance");
        }
    }
}

void scanBuses (IComponent& component, Lines& lines)
{
    // The order is audio in, audio out, event in, event out; a kind without buses still gets its
    // count line of 0.
    for (const auto type : { kAudio, kEvent })
        for (const auto direction : { kInput, kOutput })
        {
            const auto at = std::string ("component.") + (type == kAudio ? "audio" : "event") + (direction == kInput ? "In" : "Out");
            const auto count = component.getBusCount (type, direction);
            lines.add (at + ".count", count);
            for (int32 i = 0; i < count; ++i)
            {
                const auto bus = at + "[" + std::to_string (i) + "].";
                BusInfo info {};
                lines.add (bus + "getBusInfo", result (component.getBusInfo (type, direction, i, info)));
                lines.add (bus + "name", toUtf8 (info.name));
                lines.add (bus + "channelCount", info.channelCount);
                lines.add (bus + "busType", info.busType == kMain ? "main" : "aux");
                lines.add (bus + "flags", hex32 (info.flags));
            }
        }
}

// Asks for four layouts in turn and records both the answer and what the processor then reports.
// VST3 allows setBusArrangements only on an inactive component, so this must not run after start.
void scanArrangements (IComponent& component, IAudioProcessor& processor, Lines& lines)
{
    lines.add ("processor.canProcessSampleSize.32", result (processor.canProcessSampleSize (kSample32)));
    lines.add ("processor.canProcessSampleSize.64", result (processor.canProcessSampleSize (kSample64)));
    lines.add ("processor.latencySamples", processor.getLatencySamples());

    const auto ins = component.getBusCount (kAudio, kInput), outs = component.getBusCount (kAudio, kOutput);
    // Without audio on both sides there is no layout to try; the tail line at the end is left out
    // as well.
    if (ins < 1 || outs < 1)
        return;

    const std::pair<SpeakerArrangement, SpeakerArrangement> layouts[] {
        { SpeakerArr::kMono, SpeakerArr::kMono },
        { SpeakerArr::kStereo, SpeakerArr::kStereo },
        { SpeakerArr::kMono, SpeakerArr::kStereo },
        { SpeakerArr::kStereo, SpeakerArr::kMono },
    };

    // The requests build on each other: a processor that refuses one may keep the layout of the
    // request before it, so changing the order of the table can change the lines.
    for (const auto& [in, out] : layouts)
    {
        const auto at = "processor.setBusArrangements." + arrangementName (in) + "-" + arrangementName (out) + ".";
        // Every bus of a direction is asked for the same arrangement, but only bus 0 is read back
        // below.
        std::vector<SpeakerArrangement> inArr ((size_t) ins, in), outArr ((size_t) outs, out);
        lines.add (at + "result", result (processor.setBusArrangements (inArr.data(), ins, outArr.data(), outs)));

        // 0 is the empty arrangement, so a processor that fills nothing in is written as "empty".
        SpeakerArrangement nowIn = 0, nowOut = 0;
        processor.getBusArrangement (kInput, 0, nowIn);
        processor.getBusArrangement (kOutput, 0, nowOut);
        lines.add (at + "input", arrangementName (nowIn));
        lines.add (at + "output", arrangementName (nowOut));
    }

    // Back to stereo for what follows, as a host leaves a stereo track.
    std::vector<SpeakerArrangement> inArr ((size_t) ins, SpeakerArr::kStereo), outArr ((size_t) outs, SpeakerArr::kStereo);
    processor.setBusArrangements (inArr.data(), ins, outArr.data(), outs);
    // Read once stereo has been asked for again, whereas the latency above was read in the layout
    // the instance was created with.
    lines.add ("processor.tailSamples", processor.getTailSamples());
}

std::string flagNames (int32 flags)
{
    // The whole value comes first, so bits without a name in the table still show. An automatable
    // bypass reads "0x00010001 canAutomate isBypass".
    std::string names = hex32 ((uint32) flags);
    const std::pair<int32, const char*> known[] {
        { ParameterInfo::kCanAutomate, "canAutomate" },   { ParameterInfo::kIsReadOnly, "isReadOnly" },
        { ParameterInfo::kIsWrapAround, "isWrapAround" }, { ParameterInfo::kIsList, "isList" },
        { ParameterInfo::kIsHidden, "isHidden" },         { ParameterInfo::kIsProgramChange, "isProgramChange" },
        { ParameterInfo::kIsBypass, "isBypass" },
    };
    for (const auto& [bit, name] : known)
        if ((flags & bit) != 0)
            names += std::string (" ") + name;
    return names;
}

// Puts the same questions to each parameter: its description, texts and plain values at fixed
// points, and how typed texts are read. No call here sets a value, so the order of the parameters
// does not affect the answers through changed values.
void scanParameters (IEditController& controller, Lines& lines)
{
    const auto count = controller.getParameterCount();
    lines.add ("controller.parameters", count);

    for (int32 i = 0; i < count; ++i)
    {
        const auto at = "parameter[" + std::to_string (i) + "].";
        ParameterInfo info {};
        lines.add (at + "getParameterInfo", result (controller.getParameterInfo (i, info)));
        // Written in decimal and in hexadecimal, as large IDs are often easier to recognise by
        // their digits in one of the two.
        lines.add (at + "id", std::to_string (info.id) + " (" + hex32 (info.id) + ")");
        lines.add (at + "title", toUtf8 (info.title));
        lines.add (at + "shortTitle", toUtf8 (info.shortTitle));
        lines.add (at + "units", toUtf8 (info.units));
        lines.add (at + "stepCount", info.stepCount);
        lines.add (at + "defaultNormalizedValue", number (info.defaultNormalizedValue));
        lines.add (at + "unitId", info.unitId);
        lines.add (at + "flags", flagNames (info.flags));
        lines.add (at + "getParamNormalized", number (controller.getParamNormalized (info.id)));

        // Edges, quarters, values off every grid, and the default: the text, the value read
        // back from the text, and the plain value.
        const double values[] { 0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.7, 0.75, 0.9, 0.99999, 1.0, info.defaultNormalizedValue };
        for (size_t v = 0; v < std::size (values); ++v)
        {
            // The last entry is labelled by its place and not its number, so the label stays the
            // same when a default changes. The others carry all their digits, as in
            // at[0.10000000000000001]. A new fixed value must go before the default.
            const auto point = at + "at[" + (v + 1 == std::size (values) ? std::string ("default") : number (values[v])) + "].";
            String128 text {};
            const auto toText = controller.getParamStringByValue (info.id, values[v], text);
            // A code in parentheses stands where the text would be when the controller gives none.
            lines.add (point + "text", toText == kResultOk ? toUtf8 (text) : "(" + result (toText) + ")");

            if (toText == kResultOk)
            {
                // -1 lies outside the normalised range of 0 to 1, so a controller that answers ok
                // without writing a value can be told from one that read 0.
                ParamValue back = -1.0;
                // Reads the controller's own text back. Where the text is rounded, the result
                // differs from the value it came from: a plain 0 to 1 parameter showing 1/3 as
                // "0.33" returns 0.33.
                const auto fromText = controller.getParamValueByString (info.id, text, back);
                lines.add (point + "fromText", fromText == kResultOk ? number (back) : "(" + result (fromText) + ")");
            }
            lines.add (point + "plain", number (controller.normalizedParamToPlain (info.id, values[v])));
        }

        // Texts a user types: the value each reads as.
        for (const auto* typed : { "0", "0.5", "1", "250", "1500", "12.34 ms", "abc", "" })
        {
            ParamValue back = -1.0;
            // u16 has to stay a named variable: the call below receives a pointer into it.
            const auto u16 = VST3::StringConvert::convert (std::string (typed));
            const auto r = controller.getParamValueByString (info.id, const_cast<TChar*> (VST3::toTChar (u16)), back);
            // The typed text becomes part of the field name, which is not escaped, so entries in
            // the list should stay plain one-line ASCII.
            lines.add (at + "typed[" + typed + "]", r == kResultOk ? number (back) : "(" + result (r) + ")");
        }
    }
}

// Units and program lists belong to an optional interface of the controller; without it the "no"
// line is all that is written.
void scanUnits (IEditController& controller, Lines& lines)
{
    auto units = U::cast<IUnitInfo> (&controller);
    lines.add ("controller.IUnitInfo", units != nullptr ? "yes" : "no");
    if (units == nullptr)
        return;

    const auto count = units->getUnitCount();
    lines.add ("units.count", count);
    for (int32 i = 0; i < count; ++i)
    {
        const auto at = "unit[" + std::to_string (i) + "].";
        UnitInfo info {};
        lines.add (at + "getUnitInfo", result (units->getUnitInfo (i, info)));
        lines.add (at + "id", info.id);
        lines.add (at + "parentUnitId", info.parentUnitId);
        lines.add (at + "name", toUtf8 (info.name));
        lines.add (at + "programListId", info.programListId);
    }
    lines.add ("units.selectedUnit", units->getSelectedUnit());

    const auto lists = units->getProgramListCount();
    lines.add ("programLists.count", lists);
    for (int32 i = 0; i < lists; ++i)
    {
        const auto at = "programList[" + std::to_string (i) + "].";
        ProgramListInfo info {};
        lines.add (at + "getProgramListInfo", result (units->getProgramListInfo (i, info)));
        lines.add (at + "id", info.id);
        lines.add (at + "name", toUtf8 (info.name));
        lines.add (at + "programCount", info.programCount);
        // Caps the names written when a list claims a huge count: for 2000 programs, names 0 to
        // 1023 appear, while the programCount line still says 2000. A count of 0 or less gives no
        // names.
        for (int32 p = 0; p < info.programCount && p < 1024; ++p)
        {
            String128 name {};
            const auto r = units->getProgramName (info.id, p, name);
            lines.add (at + "program[" + std::to_string (p) + "].name", r == kResultOk ? toUtf8 (name) : "(" + result (r) + ")");
        }
    }
}
} // namespace

// text is assigned only at the very end. If no instance can be made, it keeps its old content, the
// factory lines gathered so far are dropped, and error holds the reason from create.
bool scanText (const std::shared_ptr<Vst3Module>& module, std::string& text, std::string& error)
{
    Lines lines;
    scanFactory (*module->factory(), lines);

    auto plugin = Vst3Plugin::create (module, error);
    if (plugin == nullptr)
        return false;

    // Borrowed from plugin, which must outlive every scan below; its destructor shuts the instance
    // down when this function returns.
    auto& component = *plugin->componentInterface();
    TUID controllerId {};
    lines.add ("component.getControllerClassId", result (component.getControllerClassId (controllerId)));
    // If the component names no class, the ID is still zeroed and reads as four groups of zeros.
    lines.add ("component.controllerClassId", words (controllerId));
    lines.add ("component.isAlsoController", U::cast<IEditController> (&component) != nullptr ? "yes" : "no");

    // The buses are read before scanArrangements asks for other layouts, so their names and
    // channel counts are those of a fresh instance.
    scanBuses (component, lines);
    scanArrangements (component, *plugin->processorInterface(), lines);
    scanParameters (*plugin->controllerInterface(), lines);
    scanUnits (*plugin->controllerInterface(), lines);

    text = lines.text();
    return true;
}
} // namespace flintwick::vst3host
