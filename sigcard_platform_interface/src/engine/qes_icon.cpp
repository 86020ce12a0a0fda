// The QES badge icon: 70 x 66, 8-bit RGBA PNG, our own artwork (tools/make_qes_icon.py).
#include "engine/qes_icon.hpp"

#include <stdexcept>

namespace velmora::sigcard {
namespace {
// The compiler joins the adjacent literals into one string, so the places where the lines break
// carry no meaning. An edit that makes the base64 invalid shows up only at run time, at the first
// call of qesIconPng; whether the decoded bytes still form a PNG is not checked here.
constexpr const char* kQesIconBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAEYAAABCCAYAAADqv6CSAAAEGklEQVR42u2bv4vUQBTH9y/"
    "w1kOxTWOfP8BiOSwstLEQC8FU"
    "lpJaLLZXvE7RJojNWciChWAhi6DYCCmEKwSJZyUi3IGChUXMd513zs3OTH7MTGZy5sGDu2TyZuaTee/"
    "Nj+xkMkq4cubam2ml"
    "KdPpSOQflLzSkmn+X8CpOhlXumA6k9zPOCikmaTcjLMTHwcwhdBpdCxi9+YSKKRzViZiz/"
    "D3iuMwWkpHGg8ZzNwhmPmQweQO"
    "weRDAJCyODBnmkjiwqFu3crL208+lS/efy8/fP5RioJruIcyKKuBs2B1Ub34Pw0JSu0bPnvj3aqjX779OgSAv9/"
    "uHpR3nu0d"
    "UVwTy+FZ2Gg4mtIQwCzqGorOHvz8veokOn3z4cdGnUQZlMUzENiArQZgFkEHWLgBuQo6V+"
    "MWWsWzBAg2a2zNgwWDN403DL1+"
    "b9da0IUtsos6QgaTyKDQm20RFxorbNJIVMBJgosxrqE0hLPwBSNmLpSLcQBD3DUUEQ7qlMScnLUx7gtIoWooNbIPKDwceh"
    "ma"
    "coVTQLrUjDQKsRloVUGdhFwIdUJqUvmidzD01pBO+"
    "4JCQvdQd81odQpmJqsUs1KIyTylCxQeDOqGoC0KG7PeZ7o0tXcFhVxF"
    "FDEb0VLCy0yYbRytvSnNZMtIKdOJsvP6q3JUSUZu1Fe6XnMjF5moDRSKdTJ38rIEwPaAYvj2CoV3a7SptyUC283PZHMX2/"
    "GF"
    "spwokg6vKdqimNNk1k8fJEcch6qbP8jmHG2m+"
    "uLmVRN3pfmUatfPKhzdZpQOTF0WsQ2lARi7m1i2wOjg2IDiA4yxK9XBQfwQ"
    "pcu6q1dXMgm+"
    "TeAg08igdJlJ9xp8TdO1Do5NKF7StekETwXHJhTfE7zOS4ImcEy2LbwuCUwXkTo4pustb4tIW9sOMjimULxu"
    "O9jcqOoyK64bLT43qrxvber2a3xubY6b4ePxyXjgNh7Rjof6IX/"
    "tMH4GMn44NH5qZvRx4ubFnfLkhcflqcvPS9cfJ6IO1LV5"
    "6el+cB8n8nLi3N240pL09JWXztI1bPN1VRpNQpWqcdt8YzF6XIGBbQFMGjKYgm/"
    "sxtZ9Z2BgWwCThwolFhr6152uvlqLCxtb"
    "D7K6VE8pF2XFeAWbsrqCdCfRjfhRg45Bp+cf0fWEC9zan+"
    "WgLJ7Bs2RHMlrCdSfRjWo00hzNHDniQNkWdvNBuJFCC8XRjPKn"
    "f12hB+tGCs062M9a2E+H6kZJB/"
    "vJ4NyppRt1Guot40wY7tTSjYqeRmU6NDfKDOrJBuNOEjdaVjrTdCIxqEsVZzJW5zIYd+Lc"
    "aAVEuLe06fuKOLMUyvCAUp9gMhEId2+KIW0jvijcFraninIAtB3yohKutm8aXyRxBjaH/"
    "Wt99vaM4oskzswmx0FYhyILdiIb"
    "gEcZxb78AVVHQ2IxXmYeAAAAAElFTkSuQmCC";
}  // namespace

// The reference is to a function-local static, so it stays valid after the call and is shared
// between callers, who must copy the bytes to change them.
const Bytes& qesIconPng() {
  // Decoding happens once, on the first call, and threads that arrive meanwhile wait for it. If
  // the lambda throws, the static stays uninitialised and the next call decodes again.
  static const Bytes icon = [] {
    auto bytes = fromBase64(kQesIconBase64);
    // Only the constant above can cause this, not an input, hence a logic_error.
    if (!bytes) throw std::logic_error("embedded QES icon is not valid base64");
    return *bytes;
  }();
  return icon;
}

}  // namespace velmora::sigcard
