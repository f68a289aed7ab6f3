// Every console message of vandrel: the readable text, then its GBK bytes.
// Pipes, files and most consoles get the GBK bytes, a UTF-8 terminal the
// text (messages/message.h). Each begins with a line break; the error
// messages have none at their end, the help and version texts (the whole
// output of their run) end with one. A test checks that each byte string is
// the GBK encoding of its text.
#pragma once

#include "messages/message.h"

namespace kivro::vandrel::msg {

using Message = messages::Message;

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

// --help as the only argument: what vandrel reads and writes, the exit statuses
inline constexpr Message kUsage{
    "\n"
    "用法：vandrel\n"
    "把当前目录下的目录树 Rom 打包成只读磁盘映像 vdl.pak（先目录后文件，各自按名称排序）。\n"
    "成功时不输出任何内容；已有的 vdl.pak 只在成功时被替换。\n"
    "退出状态：成功为0；出错为1（并输出一条错误信息）。\n",
    "\n"
    "\xd3\xc3\xb7\xa8\xa3\xbavandrel\n"
    "\xb0\xd1\xb5\xb1\xc7\xb0\xc4\xbf\xc2\xbc\xcf\xc2\xb5\xc4\xc4\xbf\xc2\xbc\xca\xf7 Rom \xb4\xf2\xb0\xfc\xb3\xc9\xd6\xbb\xb6\xc1\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1 vdl.pak\xa3\xa8\xcf\xc8\xc4\xbf\xc2\xbc\xba\xf3\xce\xc4\xbc\xfe\xa3\xac\xb8\xf7\xd7\xd4\xb0\xb4\xc3\xfb\xb3\xc6\xc5\xc5\xd0\xf2\xa3\xa9\xa1\xa3\n"
    "\xb3\xc9\xb9\xa6\xca\xb1\xb2\xbb\xca\xe4\xb3\xf6\xc8\xce\xba\xce\xc4\xda\xc8\xdd\xa3\xbb\xd2\xd1\xd3\xd0\xb5\xc4 vdl.pak \xd6\xbb\xd4\xda\xb3\xc9\xb9\xa6\xca\xb1\xb1\xbb\xcc\xe6\xbb\xbb\xa1\xa3\n"
    "\xcd\xcb\xb3\xf6\xd7\xb4\xcc\xac\xa3\xba\xb3\xc9\xb9\xa6\xce\xaa" "0\xa3\xbb\xb3\xf6\xb4\xed\xce\xaa" "1\xa3\xa8\xb2\xa2\xca\xe4\xb3\xf6\xd2\xbb\xcc\xf5\xb4\xed\xce\xf3\xd0\xc5\xcf\xa2\xa3\xa9\xa1\xa3\n"};

// --version as the only argument; %s = the toolchain version
inline constexpr Message kVersion{
    "\nvandrel %s\n",
    "\nvandrel %s\n"};

// the error messages
inline constexpr const Message* kAll[] = {
    &kOutOfMemory, &kCannotOpenOutput, &kCannotWrite,    &kCannotOpenInput, &kCannotRead,
    &kCannotListDirectory, &kNameTooLong, &kInvalidName, &kDirectoryCycle,  &kImageTooLarge};

// the texts of --help and --version
inline constexpr const Message* kInformation[] = {&kUsage, &kVersion};

}  // namespace kivro::vandrel::msg
