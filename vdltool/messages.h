// Every console text of vdltool: the readable text, then the GBK bytes that
// are actually written. Each is a printf format ending in a line break. A
// test checks that each byte string is the GBK encoding of its text, and that
// the problem messages take their arguments in the order the checker passes
// them (image offset, the value where there is one, path).
#pragma once

namespace kivro::vdltool::msg {

struct Message {
  const char* text;  // UTF-8, for readers and for the encoding test
  const char* gbk;   // what vdltool prints
};

// --help: what the tool reads and writes, and the exit statuses
inline constexpr Message kUsage{
    "用法：\n"
    "  vdltool list FILE                     列出磁盘映像的条目：类型、大小、偏移、路径\n"
    "  vdltool extract [--force] FILE [DIR]  把目录树解包到DIR（默认为Rom），--force 覆盖已有的文件\n"
    "  vdltool check FILE                    检查磁盘映像的结构，逐条报告问题及其映像偏移\n"
    "FILE 是 vdl.pak 或整个卡带映像 Kivro.gba。\n"
    "退出状态：成功为0；出错或发现问题为1。\n",
    "\xd3\xc3\xb7\xa8\xa3\xba\n"
    "  vdltool list FILE                     \xc1\xd0\xb3\xf6\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1\xb5\xc4\xcc\xf5\xc4\xbf\xa3\xba\xc0\xe0\xd0\xcd\xa1\xa2\xb4\xf3\xd0\xa1\xa1\xa2\xc6\xab\xd2\xc6\xa1\xa2\xc2\xb7\xbe\xb6\n"
    "  vdltool extract [--force] FILE [DIR]  \xb0\xd1\xc4\xbf\xc2\xbc\xca\xf7\xbd\xe2\xb0\xfc\xb5\xbd" "DIR\xa3\xa8\xc4\xac\xc8\xcf\xce\xaaRom\xa3\xa9\xa3\xac--force \xb8\xb2\xb8\xc7\xd2\xd1\xd3\xd0\xb5\xc4\xce\xc4\xbc\xfe\n"
    "  vdltool check FILE                    \xbc\xec\xb2\xe9\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1\xb5\xc4\xbd\xe1\xb9\xb9\xa3\xac\xd6\xf0\xcc\xf5\xb1\xa8\xb8\xe6\xce\xca\xcc\xe2\xbc\xb0\xc6\xe4\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6\n"
    "FILE \xca\xc7 vdl.pak \xbb\xf2\xd5\xfb\xb8\xf6\xbf\xa8\xb4\xf8\xd3\xb3\xcf\xf1 Kivro.gba\xa1\xa3\n"
    "\xcd\xcb\xb3\xf6\xd7\xb4\xcc\xac\xa3\xba\xb3\xc9\xb9\xa6\xce\xaa" "0\xa3\xbb\xb3\xf6\xb4\xed\xbb\xf2\xb7\xa2\xcf\xd6\xce\xca\xcc\xe2\xce\xaa" "1\xa1\xa3\n"};

// the command line doesn't name a command and its files
inline constexpr Message kBadArguments{
    "错误：参数不正确（用法见 vdltool --help）\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb2\xce\xca\xfd\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xa8\xd3\xc3\xb7\xa8\xbc\xfb vdltool --help\xa3\xa9\n"};

// FILE is missing or not a regular file; %s = its name
inline constexpr Message kCannotOpenInput{
    "错误：无法打开输入文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe %s\n"};

// FILE opened but could not be read to its length; %s = its name
inline constexpr Message kCannotRead{
    "错误：无法读取文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xce\xc4\xbc\xfe %s\n"};

// FILE is larger than any cartridge; %s = its name
inline constexpr Message kInputTooLarge{
    "错误：输入文件超过64 MiB %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe\xb3\xac\xb9\xfd" "64 MiB %s\n"};

// memory ran out
inline constexpr Message kOutOfMemory{
    "错误：内存不足\n",
    "\xb4\xed\xce\xf3\xa3\xba\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n"};

// no label record at the start or at any 4096-byte boundary; %s = the file's name
inline constexpr Message kNoImage{
    "错误：文件中没有磁盘映像 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xc4\xbc\xfe\xd6\xd0\xc3\xbb\xd3\xd0\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1 %s\n"};

// list and check of a cartridge: where the image was found; %x = file offset
inline constexpr Message kImageAt{
    "磁盘映像位于文件偏移0x%x处\n",
    "\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1\xce\xbb\xd3\xda\xce\xc4\xbc\xfe\xc6\xab\xd2\xc6" "0x%x\xb4\xa6\n"};

// one entry of the listing: kind (d or -), size, image offset, path
inline constexpr Message kListLine{
    "%c %10u 0x%08x %s\n",
    "%c %10u 0x%08x %s\n"};

// check found nothing wrong
inline constexpr Message kNoProblems{
    "没有发现问题\n",
    "\xc3\xbb\xd3\xd0\xb7\xa2\xcf\xd6\xce\xca\xcc\xe2\n"};

// check's last line when it found problems; %zu = how many
inline constexpr Message kProblemCount{
    "发现%zu个问题\n",
    "\xb7\xa2\xcf\xd6%zu\xb8\xf6\xce\xca\xcc\xe2\n"};

// problems beyond the first kMaxShownProblems; %zu = how many were not shown
inline constexpr Message kMoreProblems{
    "另有%zu个问题未列出\n",
    "\xc1\xed\xd3\xd0%zu\xb8\xf6\xce\xca\xcc\xe2\xce\xb4\xc1\xd0\xb3\xf6\n"};

// extract refuses an image with problems that make its tree unreadable or unsafe
inline constexpr Message kNotExtracted{
    "错误：磁盘映像有问题，没有解包\n",
    "\xb4\xed\xce\xf3\xa3\xba\xb4\xc5\xc5\xcc\xd3\xb3\xcf\xf1\xd3\xd0\xce\xca\xcc\xe2\xa3\xac\xc3\xbb\xd3\xd0\xbd\xe2\xb0\xfc\n"};

// a directory of the tree can't be created or opened (a link or a file stands there); %s = its path
inline constexpr Message kCannotCreateDirectory{
    "错误：无法创建目录 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xb4\xbd\xa8\xc4\xbf\xc2\xbc %s\n"};

// a file can't be created or put in place; %s = its path
inline constexpr Message kCannotCreateFile{
    "错误：无法创建文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xb4\xb4\xbd\xa8\xce\xc4\xbc\xfe %s\n"};

// a file to be extracted exists already and --force was not given; %s = its path
inline constexpr Message kFileExists{
    "错误：文件已存在 %s（用 --force 覆盖）\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xc4\xbc\xfe\xd2\xd1\xb4\xe6\xd4\xda %s\xa3\xa8\xd3\xc3 --force \xb8\xb2\xb8\xc7\xa3\xa9\n"};

// writing an extracted file failed (disk full, ...); %s = its path
inline constexpr Message kCannotWrite{
    "错误：无法写入文件 %s\n",
    "\xb4\xed\xce\xf3\xa3\xba\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xce\xc4\xbc\xfe %s\n"};

// problem: the label record has a non-zero offset, size or reserved byte
inline constexpr Message kLabelRecord{
    "映像偏移0x%x：标签记录不正确 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xb1\xea\xc7\xa9\xbc\xc7\xc2\xbc\xb2\xbb\xd5\xfd\xc8\xb7 %s\n"};

// problem: a block's "." record is not ".", flags 0x80, offset = the block (%x), zeros elsewhere
inline constexpr Message kDotRecord{
    "映像偏移0x%x：“.”记录不正确（应指向0x%x） %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xa1\xb0.\xa1\xb1\xbc\xc7\xc2\xbc\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xa8\xd3\xa6\xd6\xb8\xcf\xf2" "0x%x\xa3\xa9 %s\n"};

// problem: a block's ".." record is not "..", flags 0x80, offset = the parent's block (%x)
inline constexpr Message kDotDotRecord{
    "映像偏移0x%x：“..”记录不正确（应指向0x%x） %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xa1\xb0..\xa1\xb1\xbc\xc7\xc2\xbc\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xa8\xd3\xa6\xd6\xb8\xcf\xf2" "0x%x\xa3\xa9 %s\n"};

// problem: a block runs to the end of the image without a terminator
inline constexpr Message kNoTerminator{
    "映像偏移0x%x：目录块没有结束记录 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc4\xbf\xc2\xbc\xbf\xe9\xc3\xbb\xd3\xd0\xbd\xe1\xca\xf8\xbc\xc7\xc2\xbc %s\n"};

// problem: the record that ends a block (first byte zero) has other bytes set
inline constexpr Message kTerminatorNotZero{
    "映像偏移0x%x：结束记录不全是零字节 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xbd\xe1\xca\xf8\xbc\xc7\xc2\xbc\xb2\xbb\xc8\xab\xca\xc7\xc1\xe3\xd7\xd6\xbd\xda %s\n"};

// problem: a block runs into the block at %x
inline constexpr Message kBlockOverlap{
    "映像偏移0x%x：目录块与映像偏移0x%x处的目录块重叠 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc4\xbf\xc2\xbc\xbf\xe9\xd3\xeb\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xb4\xa6\xb5\xc4\xc4\xbf\xc2\xbc\xbf\xe9\xd6\xd8\xb5\xfe %s\n"};

// problem: a directory record names the block at %x, which was reached before
inline constexpr Message kBlockReachedTwice{
    "映像偏移0x%x：目录块0x%x被重复引用 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc4\xbf\xc2\xbc\xbf\xe9" "0x%x\xb1\xbb\xd6\xd8\xb8\xb4\xd2\xfd\xd3\xc3 %s\n"};

// problem: directories nested deeper than kMaxDepth levels
inline constexpr Message kTooDeep{
    "映像偏移0x%x：目录嵌套超过256层 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc4\xbf\xc2\xbc\xc7\xb6\xcc\xd7\xb3\xac\xb9\xfd" "256\xb2\xe3 %s\n"};

// problem: a record's flags %x are neither a file's nor a directory's
inline constexpr Message kBadFlags{
    "映像偏移0x%x：未知的标志0x%x %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xce\xb4\xd6\xaa\xb5\xc4\xb1\xea\xd6\xbe" "0x%x %s\n"};

// problem: a name holding "/", "\", a zero byte inside, or "." or ".."
inline constexpr Message kInvalidName{
    "映像偏移0x%x：名称无效 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc3\xfb\xb3\xc6\xce\xde\xd0\xa7 %s\n"};

// problem: a name beginning with ".", which vandrel never packs
inline constexpr Message kDotName{
    "映像偏移0x%x：名称以“.”开头 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc3\xfb\xb3\xc6\xd2\xd4\xa1\xb0.\xa1\xb1\xbf\xaa\xcd\xb7 %s\n"};

// problem: a name that appears twice in a directory
inline constexpr Message kDuplicateName{
    "映像偏移0x%x：名称重复 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc3\xfb\xb3\xc6\xd6\xd8\xb8\xb4 %s\n"};

// problem: a name that sorts before the one above it
inline constexpr Message kNotSorted{
    "映像偏移0x%x：名称顺序不对 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc3\xfb\xb3\xc6\xcb\xb3\xd0\xf2\xb2\xbb\xb6\xd4 %s\n"};

// problem: a directory record after a file record
inline constexpr Message kDirectoryAfterFile{
    "映像偏移0x%x：目录排在文件之后 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc4\xbf\xc2\xbc\xc5\xc5\xd4\xda\xce\xc4\xbc\xfe\xd6\xae\xba\xf3 %s\n"};

// problem: reserved bytes, or a directory's size field, not zero
inline constexpr Message kNonZeroField{
    "映像偏移0x%x：记录中应为零的字节不为零 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xbc\xc7\xc2\xbc\xd6\xd0\xd3\xa6\xce\xaa\xc1\xe3\xb5\xc4\xd7\xd6\xbd\xda\xb2\xbb\xce\xaa\xc1\xe3 %s\n"};

// problem: a directory's offset %x leaves no room for a record inside the image
inline constexpr Message kOffsetOutside{
    "映像偏移0x%x：偏移0x%x超出映像 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc6\xab\xd2\xc6" "0x%x\xb3\xac\xb3\xf6\xd3\xb3\xcf\xf1 %s\n"};

// problem: an offset %x that is not a multiple of 32
inline constexpr Message kMisaligned{
    "映像偏移0x%x：偏移0x%x不是32的倍数 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xc6\xab\xd2\xc6" "0x%x\xb2\xbb\xca\xc7" "32\xb5\xc4\xb1\xb6\xca\xfd %s\n"};

// problem: a file's data run past the end of the image
inline constexpr Message kDataOutside{
    "映像偏移0x%x：文件数据超出映像 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xce\xc4\xbc\xfe\xca\xfd\xbe\xdd\xb3\xac\xb3\xf6\xd3\xb3\xcf\xf1 %s\n"};

// problem: a file's data overlap other content, starting at %x
inline constexpr Message kDataOverlap{
    "映像偏移0x%x：文件数据与映像偏移0x%x处的内容重叠 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xce\xc4\xbc\xfe\xca\xfd\xbe\xdd\xd3\xeb\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xb4\xa6\xb5\xc4\xc4\xda\xc8\xdd\xd6\xd8\xb5\xfe %s\n"};

// problem: the fill after a file's data up to a multiple of 32 is not zero bytes
inline constexpr Message kPaddingNotZero{
    "映像偏移0x%x：文件数据后的填充不是零字节 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xce\xc4\xbc\xfe\xca\xfd\xbe\xdd\xba\xf3\xb5\xc4\xcc\xee\xb3\xe4\xb2\xbb\xca\xc7\xc1\xe3\xd7\xd6\xbd\xda %s\n"};

// problem: the image ends inside the fill after a file's data
inline constexpr Message kPaddingMissing{
    "映像偏移0x%x：文件数据后缺少填充 %s\n",
    "\xd3\xb3\xcf\xf1\xc6\xab\xd2\xc6" "0x%x\xa3\xba\xce\xc4\xbc\xfe\xca\xfd\xbe\xdd\xba\xf3\xc8\xb1\xc9\xd9\xcc\xee\xb3\xe4 %s\n"};

inline constexpr const Message* kAll[] = {&kUsage, &kBadArguments, &kCannotOpenInput, &kCannotRead, &kInputTooLarge, &kOutOfMemory, &kNoImage, &kImageAt, &kListLine, &kNoProblems, &kProblemCount, &kMoreProblems, &kNotExtracted, &kCannotCreateDirectory, &kCannotCreateFile, &kFileExists, &kCannotWrite, &kLabelRecord, &kDotRecord, &kDotDotRecord, &kNoTerminator, &kTerminatorNotZero, &kBlockOverlap, &kBlockReachedTwice, &kTooDeep, &kBadFlags, &kInvalidName, &kDotName, &kDuplicateName, &kNotSorted, &kDirectoryAfterFile, &kNonZeroField, &kOffsetOutside, &kMisaligned, &kDataOutside, &kDataOverlap, &kPaddingNotZero, &kPaddingMissing};

}  // namespace kivro::vdltool::msg
