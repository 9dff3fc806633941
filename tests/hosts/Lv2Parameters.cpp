// Hosts the built LV2 bundle with lilv, as a host that follows patch messages would, and
// checks what such a host sees of the plug-in's parameters:
//  - every choice and switch offers scale points in the parameter's own range (0..n-1);
//  - the first run announces every parameter's value, and those are the plug-in's defaults
//    (a host that only listens shows these, not 0);
//  - a patch:Set with a scale point's value selects that entry (read back from the state the
//    plug-in saves).
// The bundle's folder is in MOONWHISPER_LV2_BUNDLE, its URI in MOONWHISPER_LV2_URI.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An unset variable comes back as an empty string, so SetUp can stop on a missing setting with a
// plain empty() test.
std::string env (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

// Both directions of the URI-to-number table the host lends to the plug-in. The two containers
// must grow together: ids finds the number for a URI, and uris holds that URI at the index equal
// to its number. Numbers are not reused or removed while the fixture lives.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // The first slot is filled because LV2 reserves URID 0 for "none"; the first URI mapped must
    // therefore get 1.
    std::vector<std::string> uris { "" };

    LV2_URID map (const char* uri)
    {
        auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        // The URI is appended before its number is taken, so size() - 1 is its own index. With
        // just the reserved slot present, the first new URI makes the size 2 and gets number 1.
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) (uris.size() - 1);
    }

    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        // An id at or past the end of the table gives null instead of an out-of-range read.
        auto* self = static_cast<UridMap*> (h);
        return id < self->uris.size() ? self->uris[id].c_str() : nullptr;
    }
};

struct ScalePoint
{
    std::string label;
    float value;
};

// One parameter as the bundle's metadata describes it, not as the running plug-in reports it.
// readParameters overwrites the three numbers, with NAN where the bundle states none.
struct Parameter
{
    std::string uri;
    float minimum = 0, maximum = 0, defaultValue = 0;
    std::vector<ScalePoint> points;
};

// NAN stands for a missing value because it equals nothing: a later EXPECT_EQ or EXPECT_NEAR
// against it fails, where 0 could pass for a real default.
float floatOf (const LilvNode* node) { return node != nullptr ? lilv_node_as_float (node) : NAN; }

// Decodes the plug-in's saved state string ("size.chars", 6 bits per character) and returns
// the XML text inside JUCE's binary wrapper.
std::string stateXml (const std::string& encoded)
{
    // A character's place in this string is its 6-bit value: '.' is 0, 'A' is 1 and '+' is 63.
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // The dot is also a digit of the alphabet, but the size in front is plain decimal, so the
    // first dot found is the separator.
    const auto dot = encoded.find ('.');
    if (dot == std::string::npos)
        return {};
    const size_t size = std::stoul (encoded.substr (0, dot));
    std::vector<unsigned char> bytes (size, 0);
    size_t bit = 0;
    for (char c : encoded.substr (dot + 1))
    {
        const auto value = alphabet.find (c);
        // Bits go in lowest first and run across byte borders: "BA" holds 2 and 1, which set bits
        // 1 and 6 and give the byte 66. The size test drops padding bits: 10 bytes are 80 bits but
        // need 14 characters, or 84 bits.
        for (int b = 0; b < 6 && bit / 8 < size; ++b, ++bit)
            if (value & (1u << b))
                bytes[bit / 8] |= (unsigned char) (1u << (bit % 8));
    }
    // JUCE's wrapper puts a four-byte magic number and a four-byte length before the text, so
    // anything shorter than 8 bytes can hold no XML.
    if (size < 8)
        return {};
    // Bytes after the XML, such as a closing zero, stay in the string; that does no harm, since
    // savedValue only searches it.
    return std::string (bytes.begin() + 8, bytes.end());
}

// Fixture that acts as the host. SetUp reads the metadata and prepares the features but does not
// start the plug-in, so a test on metadata alone needs nothing more; a test on behaviour calls
// instantiate() once and then run() for each block. googletest builds a new fixture per test, so
// no instance or URID number carries over.
class Lv2Host : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    // Used for three things that must agree: the maximum block length told to the plug-in, the
    // size of the audio buffers and the length passed to lilv_instance_run.
    static constexpr uint32_t block = 512;

    // A failed assertion here skips the test body, but TearDown still runs and must cope with
    // whatever was left null.
    void SetUp() override
    {
        bundle = env ("MOONWHISPER_LV2_BUNDLE");
        uri = env ("MOONWHISPER_LV2_URI");
        ASSERT_FALSE (bundle.empty());
        ASSERT_FALSE (uri.empty());
        // lilv expects a bundle URI to end in a slash; without it, relative file names in the
        // manifest would resolve against the parent folder.
        if (bundle.back() != '/')
            bundle += '/';

        world = lilv_world_new();
        LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);
        LilvNode* uriNode = lilv_new_uri (world, uri.c_str());
        // The plug-in pointer belongs to the world and is valid until lilv_world_free, so it is
        // not freed on its own.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        ASSERT_NE (plugin, nullptr) << "no plug-in " << uri << " in " << bundle;
        // Loads the data files the manifest names for this plug-in, so that its parameter
        // descriptions are in the world before readParameters queries them.
        lilv_world_load_resource (world, uriNode);
        readParameters (uriNode);
        lilv_node_free (uriNode);

        // From here on the features hold addresses of fixture members. Those members must stay in
        // place, with their values, until TearDown has freed the instance.
        map.handle = &urids;
        map.map = UridMap::mapFn;
        unmap.handle = &urids;
        unmap.unmap = UridMap::unmapFn;
        maxBlock = (int32_t) block;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       urids.map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                       urids.map (LV2_ATOM__Int), &minBlock };
        // An entry with key 0 and a null value ends the options array.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &map };
        unmapFeature = { LV2_URID__unmap, &unmap };
        optionsFeature = { LV2_OPTIONS__options, options };
        // This feature carries no data: its presence is the promise that block lengths stay within
        // the limits given in the options.
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
        // The forge looks up its atom type numbers through the map right here, so map must already
        // be filled in.
        lv2_atom_forge_init (&forge, &map);
    }

    void TearDown() override
    {
        // The instance goes before the world, since the plug-in data it was made from is owned by
        // the world. The deactivate call pairs with the activate at the end of instantiate().
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }

    // Finds parameters through the plug-in's patch:writable properties, not through control ports,
    // and stores each one's range, default and scale points.
    void readParameters (const LilvNode* pluginUri)
    {
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNode* minimum = lilv_new_uri (world, LV2_CORE__minimum);
        LilvNode* maximum = lilv_new_uri (world, LV2_CORE__maximum);
        LilvNode* defaultNode = lilv_new_uri (world, LV2_CORE__default);
        LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
        LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNode* value = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");

        // The null object is a wildcard: this returns each value of patch:writable stated for the
        // plug-in.
        LilvNodes* properties = lilv_world_find_nodes (world, pluginUri, writable, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const LilvNode* property = lilv_nodes_get (properties, i);
            Parameter p;
            p.uri = lilv_node_as_uri (property);
            // lilv_world_get returns a node the caller must free, or null when nothing is stated.
            // The number is copied out before the free, which lets n be used again for the next
            // query.
            LilvNode* n = lilv_world_get (world, property, minimum, nullptr);
            p.minimum = floatOf (n);
            lilv_node_free (n);
            n = lilv_world_get (world, property, maximum, nullptr);
            p.maximum = floatOf (n);
            lilv_node_free (n);
            n = lilv_world_get (world, property, defaultNode, nullptr);
            p.defaultValue = floatOf (n);
            lilv_node_free (n);
            LilvNodes* points = lilv_world_find_nodes (world, property, scalePoint, nullptr);
            LILV_FOREACH (nodes, j, points)
            {
                const LilvNode* point = lilv_nodes_get (points, j);
                LilvNode* l = lilv_world_get (world, point, label, nullptr);
                LilvNode* v = lilv_world_get (world, point, value, nullptr);
                // The label is copied into a std::string before its node is freed. Points arrive
                // in whatever order lilv lists them, so the tests look them up by label or by
                // value, not by position.
                p.points.push_back ({ l != nullptr ? lilv_node_as_string (l) : "", floatOf (v) });
                lilv_node_free (l);
                lilv_node_free (v);
            }
            lilv_nodes_free (points);
            // The key is the text after the last colon, so "urn:example:key" is stored as "key".
            // With no colon, rfind gives npos, adding 1 wraps to 0 and the whole URI is used.
            // run() shortens announced URIs by the same rule, which is what makes the names match.
            parameters[p.uri.substr (p.uri.rfind (':') + 1)] = p;
        }
        lilv_nodes_free (properties);
        for (auto* node : { writable, minimum, maximum, defaultNode, scalePoint, label, value })
            lilv_node_free (node);
    }

    // Ports are matched by symbol, so their order in the bundle may change freely. A symbol not
    // listed here stays unconnected.
    void instantiate()
    {
        instance = lilv_plugin_instantiate (plugin, rate, features.data());
        ASSERT_NE (instance, nullptr);
        for (uint32_t port = 0; port < lilv_plugin_get_num_ports (plugin); ++port)
        {
            const LilvPort* p = lilv_plugin_get_port_by_index (plugin, port);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, p));
            // rfind with position 0 tests for a prefix. Audio ports take the four buffers in the
            // order they appear: the first gets buffer 0, the fourth buffer 3, and a fifth would
            // share buffer 0.
            if (symbol.rfind ("audio_", 0) == 0)
                lilv_instance_connect_port (instance, port, audio[audioPorts++ % 4].data());
            else if (symbol == "in")
                lilv_instance_connect_port (instance, port, input.data());
            else if (symbol == "out")
                lilv_instance_connect_port (instance, port, output.data());
            else if (symbol == "latency")
                lilv_instance_connect_port (instance, port, &latency);
            else if (symbol == "freeWheeling")
                lilv_instance_connect_port (instance, port, &freeWheeling);
            else if (symbol == "enabled")
                lilv_instance_connect_port (instance, port, &enabled);
        }
        // Activation comes after the ports are connected and before the first run.
        lilv_instance_activate (instance);
    }

    // One block; the input sequence carries the given patch:Set messages. Returns the
    // patch:Set values the plug-in sent, by parameter name.
    std::map<std::string, float> run (const std::map<std::string, float>& sets = {})
    {
        // Setting the buffer also rewinds the forge, so each call writes a fresh sequence. The
        // storage is uint64_t because atoms need 8-byte alignment; 8192 elements give 65536 bytes.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [name, value] : sets)
        {
            // Each message is stamped with frame 0, so they all apply from the start of the block.
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            // at() throws for a name the bundle does not declare, so a misspelt parameter ends the
            // test instead of being ignored.
            lv2_atom_forge_urid (&forge, urids.map (parameters.at (name).uri.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        // Frames are closed innermost first: each object is popped inside the loop, and the
        // sequence only after the last event, so that its size covers them all.
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // Before each run the output port must state its free space as a Chunk: 65536 bytes less
        // the 8-byte atom header, so 65528. The plug-in overwrites this header with its own
        // sequence, so it has to be set again for each block.
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (output.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        for (auto& channel : audio)
            std::fill (channel.begin(), channel.end(), 0.0f);
        lilv_instance_run (instance, block);

        std::map<std::string, float> announced;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // The type is tested first because otype exists only in an object's body.
            if (event->body.type != urids.map (LV2_ATOM__Object) || object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // lv2_atom_object_get leaves a pointer untouched when its key is absent, so both start
            // as null. The final 0 ends the key list.
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            // Only float values count as announcements; one sent as another type is left out and
            // shows up as missing in the tests.
            if (property == nullptr || value == nullptr || value->type != urids.map (LV2_ATOM__Float))
                continue;
            const std::string propertyUri = urids.uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body];
            announced[propertyUri.substr (propertyUri.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return announced;
    }

    // The XML of the state the plug-in saves now.
    std::string savedState()
    {
        // The null arguments leave out the file directories and the callback for port values, so
        // the result holds just what the plug-in itself stores through its state interface.
        LilvState* state = lilv_state_new_from_instance (plugin, instance, &map, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                         features.data());
        if (state == nullptr)
            return {};
        char* text = lilv_state_to_string (world, &map, &unmap, state, "urn:moonwhisper:test", nullptr);
        // The text is copied before lilv_free, because lilv allocated it and the caller has to
        // release it.
        std::string turtle = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
        // Takes the first quoted string after the property name. The encoding's alphabet has no
        // quote, so the next quote is the end. A search started at npos finds nothing, so one test
        // after the three searches covers a missing name or quote.
        const auto key = turtle.find ("StateString");
        const auto open = turtle.find ('"', key);
        const auto close = turtle.find ('"', open + 1);
        if (key == std::string::npos || open == std::string::npos || close == std::string::npos)
            return {};
        return stateXml (turtle.substr (open + 1, close - open - 1));
    }

    static float savedValue (const std::string& xml, const std::string& id)
    {
        // The quotes are part of the search text, so "key" cannot match a longer id that starts
        // with it. The value is the first value attribute after that id.
        const auto at = xml.find ("id=\"" + id + "\"");
        const auto value = xml.find ("value=\"", at);
        if (at == std::string::npos || value == std::string::npos)
            return NAN;
        // The 7 skips value=" itself, and stof stops at the closing quote.
        return std::stof (xml.substr (value + 7));
    }

    std::string bundle, uri;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, Parameter> parameters;

    UridMap urids;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};
    int32_t maxBlock = 0, minBlock = 1;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    LV2_Atom_Forge forge {};

    std::vector<uint64_t> input = std::vector<uint64_t> (8192);
    std::vector<uint64_t> output = std::vector<uint64_t> (8192);
    std::vector<float> audio[4] = { std::vector<float> (block), std::vector<float> (block),
                                    std::vector<float> (block), std::vector<float> (block) };
    int audioPorts = 0;
    // Control ports read and write these directly; enabled starts at 1 and freeWheeling at 0.
    float latency = 0, freeWheeling = 0, enabled = 1;
};

TEST_F (Lv2Host, ChoicesOfferScalePointsInTheirOwnRange)
{
    ASSERT_FALSE (parameters.empty());
    int enumerated = 0;
    for (const auto& [name, p] : parameters)
    {
        // Parameters without scale points are continuous here and have no menu to check.
        if (p.points.empty())
            continue;
        ++enumerated;
        // A menu of n entries covers the parameter's whole range, one step per entry.
        EXPECT_EQ ((int) p.points.size(), (int) std::lround (p.maximum - p.minimum) + 1) << name;
        // With as many points as steps in the range, each slot being hit means that no value is
        // missing or doubled.
        std::vector<bool> seen (p.points.size(), false);
        for (const auto& point : p.points)
        {
            const auto index = std::lround (point.value - p.minimum);
            // Catches values between steps: 1.5 rounds to a whole index, and the value rebuilt
            // from that index no longer equals it.
            EXPECT_FLOAT_EQ (point.value, (float) (p.minimum + (float) index)) << name << " " << point.label;
            // Must stop the test here, because the index is used on seen right after.
            ASSERT_TRUE (index >= 0 && index < (long) seen.size()) << name << " " << point.label << " " << point.value;
            seen[(size_t) index] = true;
        }
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE (seen[i]) << name << ": no entry at " << i;
    }
    // Without a minimum count the loop above would pass on a bundle that lists no scale points at
    // all.
    EXPECT_GE (enumerated, 8);

    // Spot checks by label, the entries a user picks from a host's menu.
    const auto pointOf = [this] (const std::string& name, const std::string& label)
    {
        // An unknown label falls through to NAN, which fails each comparison below.
        for (const auto& point : parameters.at (name).points)
            if (point.label == label)
                return point.value;
        return NAN;
    };
    EXPECT_EQ (pointOf ("pitchMode", "Chromatic"), 1.0f);
    EXPECT_EQ (pointOf ("pitchMode", "Free"), 2.0f);
    EXPECT_EQ (pointOf ("key", "D"), 2.0f);
    EXPECT_EQ (pointOf ("key", "A#"), 10.0f);
    EXPECT_EQ (pointOf ("scale", "Blues"), 7.0f);
    EXPECT_EQ (pointOf ("tracking", "Steady"), 1.0f);
    EXPECT_EQ (pointOf ("internalSound", "On"), 1.0f);
}

TEST_F (Lv2Host, FirstRunAnnouncesEveryParameterAtItsValue)
{
    instantiate();
    const auto announced = run();
    for (const auto& [name, p] : parameters)
    {
        // Asserted before at() below, which would throw for an absent name.
        ASSERT_TRUE (announced.count (name)) << name << " was not announced";
        EXPECT_NEAR (announced.at (name), p.defaultValue, 1e-6) << name;
    }
    // Fixed numbers, so that a wrong default shared by the bundle and the plug-in is still
    // noticed.
    EXPECT_NEAR (announced.at ("gate"), 0.012f, 1e-6);
    EXPECT_EQ (announced.at ("padNote0"), 36.0f);
    EXPECT_EQ (announced.at ("internalSound"), 1.0f);

    // Announced once: later runs stay quiet until something changes.
    EXPECT_TRUE (run().empty());
}

TEST_F (Lv2Host, SettingAScalePointValueSelectsThatEntry)
{
    instantiate();
    // Takes the first announcement out of the way; the changes go in with the second block.
    run();
    const auto pointOf = [this] (const std::string& name, const std::string& label)
    {
        for (const auto& point : parameters.at (name).points)
            if (point.label == label)
                return point.value;
        return NAN;
    };
    struct Case
    {
        const char* name;
        const char* label;
        float saved; // the value the plug-in stores for that entry
    };
    // The saved value is the entry's index, not its label: choosing "24" for bendRange must store
    // 2.
    const Case cases[] = { { "pitchMode", "Chromatic", 1 }, { "key", "F#", 6 }, { "scale", "Dorian", 3 },
                           { "bendRange", "24", 2 },       { "tracking", "Steady", 1 }, { "mode", "Drums", 1 } };
    std::map<std::string, float> sets;
    // All six changes travel in one block, so this also shows that several messages in one
    // sequence are each handled.
    for (const auto& c : cases)
        sets[c.name] = pointOf (c.name, c.label);
    run (sets);
    const auto xml = savedState();
    ASSERT_FALSE (xml.empty());
    for (const auto& c : cases)
        EXPECT_EQ (savedValue (xml, c.name), c.saved) << c.name << " " << c.label;
}
} // namespace
