// Every console message of vandrel: the readable text, then the GBK bytes
// that are actually written. Each begins with a line break and has none at
// its end. A test checks that each byte string is the GBK encoding of its text.
#pragma once

namespace kivro::vandrel::msg {

struct Message {
  const char* text;  // UTF-8, for readers and for the encoding test
  const char* gbk;   // what vandrel prints (a printf format where noted)
};

// memory runs out
inline constexpr Message kOutOfMemory{
    "\n错误：内存不足!",
    "\n\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3!"};

// the output can't be created or put in place; %s = output name
inline constexpr Message kCannotOpenOutput{
    "\n错误：无法打开输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// writing the output failed (disk full, ...); %s = output name
inline constexpr Message kCannotWrite{
    "\n错误：无法写入输出文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xca\xe4\xb3\xf6\xce\xc4\xbc\xfe %s"};

// an entry of the tree can't be opened (dangling link, not a regular file, ...); %s = its path
inline constexpr Message kCannotOpenInput{
    "\n错误：无法打开输入文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s"};

// a file opened but could not be read to its length; %s = its path
inline constexpr Message kCannotRead{
    "\n错误：无法读取文件 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s"};

// a directory can't be opened or listed; %s = its path
inline constexpr Message kCannotListDirectory{
    "\n错误：无法读取目录 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xc4\xbf\xc2\xbc %s"};

// an entry name doesn't fit the 15-byte name field; %s = its path
inline constexpr Message kNameTooLong{
    "\n错误：名称超过15字节 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xc3\xfb\xb3\xc6\xb3\xac\xb9\xfd" "15\xd7\xd6\xbd\xda %s"};

// an entry name is empty or holds a zero byte; %s = its path
inline constexpr Message kInvalidName{
    "\n错误：无效的名称 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xce\xde\xd0\xa7\xb5\xc4\xc3\xfb\xb3\xc6 %s"};

// a directory link leads back to a directory that contains it; %s = the link's path
inline constexpr Message kDirectoryCycle{
    "\n错误：目录链接成环 %s",
    "\n\xb4\xed\xce\xf3\xa3\xba\xc4\xbf\xc2\xbc\xc1\xb4\xbd\xd3\xb3\xc9\xbb\xb7 %s"};

// the image would not fit its 16 MiB limit
inline constexpr Message kImageTooLarge{
    "\n错误：磁盘映像超过16 MiB（16777216字节）",
    "\n\xb4\xed\xce\xf3\xa3\xba\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1\xb3\xac\xb9\xfd" "16 MiB\xa3\xa8" "16777216\xd7\xd6\xbd\xda\xa3\xa9"};

inline constexpr const Message* kAll[] = {
    &kOutOfMemory, &kCannotOpenOutput, &kCannotWrite,    &kCannotOpenInput, &kCannotRead,
    &kCannotListDirectory, &kNameTooLong, &kInvalidName, &kDirectoryCycle,  &kImageTooLarge};

}  // namespace kivro::vandrel::msg
