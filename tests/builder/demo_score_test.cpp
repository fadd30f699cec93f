// The demo's own score, read whole.
#include "build_helpers.hpp"

namespace builder_test {
namespace {

using Names = std::vector<std::string>;

// The whole demo score builds into 29 chains, and every chain has exactly one parameter list per
// node name. The output chain "o" is looked up without a tilde.
TEST(DemoScoreTable, HoldsEveryChainOfTheScore) {
    const ChainTable table = table_of(demo_score());
    EXPECT_EQ(table.size(), 29u);
    for (const auto& [name, entry] : table) {
        EXPECT_EQ(entry.node_names.size(), entry.node_params.size()) << name;
    }
    for (const char* name : {"~loadlfo", "~load", "~boing", "~drum", "~d1", "~d5", "~ss", "~duus",
                             "~dumdidum", "~d1s", "~spaceduu", "~judg2", "~endingduu", "~noiz",
                             "~music", "o"}) {
        EXPECT_TRUE(table.contains(name)) << name;
    }
}

TEST(DemoScoreTable, ChainsKeepTheirNodesAndParameters) {
    const ChainTable table = table_of(demo_score());

    // Sequence positions are fractions of the bar rounded to float, so 1/6 is 0.16666667 and 2/3
    // is 0.6666667.
    const ChainEntry& ss = table.at("~ss");
    EXPECT_EQ(ss.node_names, (Names{"speed", "seq", "hh", "mul"}));
    EXPECT_EQ(ss.node_params[0], ParamList{num(2.0f)});
    EXPECT_EQ(ss.node_params[1],
              ParamList{sequence({note(0.0f, num(80)), note(0.16666667f, num(80)),
                                  note(0.25f, num(80)), note(0.5f, num(80)),
                                  note(0.6666667f, num(80)), note(0.75f, num(80))})});
    EXPECT_EQ(ss.node_params[2], ParamList{num(0.09f)});
    EXPECT_EQ(ss.node_params[3], ParamList{num(0.08f)});

    const ChainEntry& d5 = table.at("~d5");
    EXPECT_EQ(d5.node_names, (Names{"speed", "seq", "sp"}));
    // A number written as 0.333 stays the nearest float, with no snapping to 1/3.
    EXPECT_EQ(d5.node_params[0], ParamList{num(0.333f)});
    EXPECT_EQ(d5.node_params[1],
              ParamList{sequence({note(0.0f, num(60)), note(0.33333334f, num(60)),
                                  note(0.6666667f, num(60)), note(0.75f, num(60))})});
    // A sample symbol keeps its leading backslash in the table.
    EXPECT_EQ(d5.node_params[2], ParamList{symbol("\\dum1")});

    const ChainEntry& noiz = table.at("~noiz");
    EXPECT_EQ(noiz.node_names, (Names{"noise", "delayms", "lpf", "mul"}));
    // lpf takes two parameters in one list, cutoff 200 then 40; every other node here takes one.
    EXPECT_EQ(noiz.node_params,
              (std::vector<ParamList>{{num(42)}, {num(51000)}, {num(200), num(40)}, {num(0.2f)}}));

    const ChainEntry& load = table.at("~load");
    EXPECT_EQ(load.node_names, (Names{"imp", "sawsynth", "lpf", "mul"}));
    // A reference to another chain stays its name as text; the table does not resolve it.
    EXPECT_EQ(load.node_params[2], (ParamList{ref("~loadlfo"), num(20)}));

    const ChainEntry& out = table.at("o");
    EXPECT_EQ(out.node_names, (Names{"mix", "mul"}));
    // mix keeps its six inputs in the order written.
    EXPECT_EQ(out.node_params[0], (ParamList{ref("~load"), ref("~boing"), ref("~music"),
                                             ref("~noiz"), ref("~spaceduu"), ref("~endingduu")}));
    EXPECT_EQ(out.node_params[1], ParamList{num(2.0f)});
}

}  // namespace
}  // namespace builder_test
