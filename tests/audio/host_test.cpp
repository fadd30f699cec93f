#include "audio/host.hpp"

#include <gtest/gtest.h>

#include <string>

#include "alsa_config.hpp"

namespace {

struct DeviceCase {
    const char* what;
    const char* config;
    unsigned channels;
    unsigned rate;
};

// A plug in front converts anything; with rate conversion turned off the
// device's own rate shows through, which is what the default config reports.
TEST(DefaultOutputConfig, ReportsTheDevicesOwnChannelsAndRate) {
    const DeviceCase cases[] = {
        {"any rate", "pcm.!default { type plug slave.pcm { type null } }", 2, 44100},
        {"fixed at 48000", "pcm.!default { type plug slave { pcm { type null } rate 48000 } }", 2,
         48000},
        {"fixed at 22050 mono",
         "pcm.!default { type plug slave { pcm { type null } rate 22050 channels 1 } }", 2, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AlsaConfig config(c.config);
        audio::Host host;
        auto device = host.default_output_device();
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->pcm_name(), "default");
        auto cfg = device->default_output_config();
        ASSERT_TRUE(cfg.ok()) << cfg.error().description;
        EXPECT_EQ(cfg.value().channels, c.channels);
        EXPECT_EQ(cfg.value().sample_rate, c.rate);
    }
}

TEST(DefaultOutputDevice, IsAbsentWhenDefaultCannotBeOpened) {
    const char* configs[] = {
        "",                                                  // no "default" at all
        "pcm.!default { type hw card 97 }",                  // a card that does not exist
        "pcm.!default { type plug slave.pcm \"nowhere\" }",  // a slave that is not defined
    };
    for (const char* text : configs) {
        SCOPED_TRACE(text);
        AlsaConfig config(text);
        audio::Host host;
        EXPECT_FALSE(host.default_output_device().has_value());
        auto cfg = audio::Device("default").default_output_config();
        ASSERT_FALSE(cfg.ok());
        EXPECT_NE(cfg.error().description.find("cannot open PCM \"default\""), std::string::npos)
            << cfg.error().description;
    }
}

}  // namespace
