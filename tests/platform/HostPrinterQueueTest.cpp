// The velm printer's device URI and the two-pass feeds its backend splits
// into a printed and a held job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostPrinterQueue.h"
#include "runtime/SwitchTable.h"

namespace velm::host {
namespace {

TEST(VelmPrinterUri, KeepsTargetAndWordsWhateverTheyHold) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/Booklet"},
      {"/N:4/B", "--npages=4"},
      {"/PHeader:Page @VPage@ & more?", "/VHeader:\"quoted\" 100%", "/F:2"},
      {"/PH:caf\xc3\xa9", "/PH:#hash=x"},
  };
  for (const std::string target : {"", "velm-other", "office_2.1"}) {
    for (const std::vector<std::string>& words : cases) {
      const std::string uri = EncodeDeviceUri(target, words);
      ASSERT_TRUE(uri.starts_with("velm:/"));
      // Nothing a URI reader could split or mistake: no blank, quote, '#'.
      EXPECT_EQ(uri.find_first_of(" \"'#"), std::string::npos) << uri;
      std::string decodedTarget;
      std::vector<std::string> decodedWords;
      ASSERT_TRUE(DecodeDeviceUri(uri, decodedTarget, decodedWords)) << uri;
      EXPECT_EQ(decodedTarget, target);
      EXPECT_EQ(decodedWords, words) << uri;
    }
  }
  std::string target;
  std::vector<std::string> words;
  EXPECT_FALSE(DecodeDeviceUri("ipp://host/printers/x", target, words));
  EXPECT_FALSE(DecodeDeviceUri("velm:/x?%2", target, words));
  EXPECT_FALSE(DecodeDeviceUri("velm:/x?%zz", target, words));
}

TEST(VelmPrinterUri, QueueNamesAsCupsTakesThem) {
  for (const char* good : {"velm-booklet", "Office_2", "a"}) EXPECT_TRUE(IsQueueName(good)) << good;
  for (const char* bad : {"", "two words", "a/b", "a#b", "a?b", "50%", "tab\there", "q'uote"})
    EXPECT_FALSE(IsQueueName(bad)) << bad;
  EXPECT_FALSE(IsQueueName(std::string(128, 'q')));
}

TEST(VelmPrinterDuplex, TwoPassFeedsPrintOnePassAndHoldTheOther) {
  struct Case {
    std::vector<std::string> words;
    bool held;
    std::string first;
    std::string second;
  };
  const std::vector<Case> cases = {
      {{"/Booklet"}, false, "", ""},
      {{"/F:2PASS"}, true, "/FEED:RBACKS", "/FEED:FRONTS"},
      {{"/f:2"}, true, "/FEED:RBACKS", "/FEED:FRONTS"},  // the first keyword beginning with 2
      {{"/N:2/F:2PF"}, true, "/FEED:FRONTS", "/FEED:BACKS"},
      {{"--feed=2pflat"}, true, "/FEED:FRONTS", "/FEED:BACKS"},
      {{"/Feed:2PASS", "/Feed:CONTINUOUS"}, false, "", ""},  // the last one counts
      {{"/F:FRONTS"}, false, "", ""},                        // one pass as asked
      {{"/PH:/F:2PASS"}, false, "", ""},                     // a header's text, not a switch
  };
  for (const Case& c : cases) {
    const HeldDuplex held = HeldDuplexOf(c.words, DescribeSwitch);
    EXPECT_EQ(held.active, c.held) << c.words.front();
    EXPECT_EQ(held.firstFeed, c.first) << c.words.front();
    EXPECT_EQ(held.secondFeed, c.second) << c.words.front();
  }
}

// A printer that prints both sides itself: one pass, two-sided, in any
// spelling of the feed.
TEST(VelmPrinterDuplex, DuplexFeedIsTheTargetsTwoSides) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/F:DUPLEX"}, true},          {{"/f:d"}, true},
      {{"--feed=duplex"}, true},      {{"/N:2/Feed:Du"}, true},
      {{"/F:DUPLEX", "/F:C"}, false}, {{"/F:2PASS"}, false},
      {{"/Booklet"}, false},
  };
  for (const auto& [words, duplex] : cases) {
    const HeldDuplex held = HeldDuplexOf(words, DescribeSwitch);
    EXPECT_EQ(held.targetDuplex, duplex) << words.back();
    EXPECT_FALSE(held.active && held.targetDuplex) << words.back();
  }
}

}  // namespace
}  // namespace velm::host
