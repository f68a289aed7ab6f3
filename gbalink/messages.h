// Every console message of gbalink: the readable text, then the GBK bytes
// that are actually written. Each begins with a line break and has none at
// its end. A test checks that each byte string is the GBK encoding of its text.
#pragma once

namespace kivro::gbalink::msg {

struct Message {
  const char* text;  // UTF-8, for readers and for the encoding test
  const char* gbk;   // what gbalink prints (a printf format where noted)
};

// the output can't be created or put in place; %s = output name
inline constexpr Message kCannotOpenOutput{
    "\n错误：无法打开输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// an input is missing or not a regular file; %s = its name
inline constexpr Message kCannotOpenInput{
    "\n错误：无法打开输入文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s"};

// memory runs out
inline constexpr Message kOutOfMemory{
    "\n错误：内存不足",
    "\n\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3"};

// an input opened but could not be read to its length; %s = its name
inline constexpr Message kCannotRead{
    "\n错误：无法读取文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s"};

// writing the output failed (disk full, ...); %s = output name
inline constexpr Message kCannotWrite{
    "\n错误：无法写入输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// the cartridge image would be larger than the 32 MiB the GBA maps
inline constexpr Message kCartridgeTooLarge{
    "\n错误：卡带映像超过32 MiB（33554432字节）",
    "\n\xb4\xed\xce\xf3\xa3\xba\xbf\xa8\xb4\xf8\xd3\xb3\xcf\xf1\xb3\xac\xb9\xfd" "32 MiB\xa3\xa8" "33554432\xd7\xd6\xbd\xda\xa3\xa9"};

inline constexpr const Message* kAll[] = {&kCannotOpenOutput, &kCannotOpenInput, &kOutOfMemory,
                                          &kCannotRead,       &kCannotWrite,     &kCartridgeTooLarge};

}  // namespace kivro::gbalink::msg
