#pragma once
// One answer of the weather service, as the fetcher receives it and the
// weather item reads it.

namespace sd::test {

inline const char* const kWeatherAnswer =
    R"w({"status":"success","results":[{"currentCity":"北京","pm25":"80",)w"
    R"w("index":[{"title":"紫外线强度","zs":"弱","des":"无需防护"},{"title":"洗车","zs":"适宜","des":"可洗车"}],)w"
    R"w("weather_data":[{"date":"周三 03月06日 (实时：5℃)","weather":"晴","wind":"北风3级","temperature":"10 ~ -2℃"},)w"
    R"w({"date":"周四","weather":"阴","wind":"无","temperature":"8 ~ 0℃"}]}]})w";

}  // namespace sd::test
