// Why an input cannot be used.
#pragma once

namespace simmforge {

enum class input_problem {
    none,
    does_not_exist,
    unreadable,
    chd_needs_parent,
    chd_version,         // any but 5: the version is the problem's detail
    chd_codec,           // one that cannot be read: its code is the problem's detail
    chd_hard_disk,       // a CHD, but of a hard disk
    compressed_archive,  // zip, gzip, xz, 7z or rar
    not_an_input,
    nvram_image,            // given without --chips
    track_file_not_beside,  // a cue sheet's: its name is the problem's detail
    holds_no_source,
    holds_only_disc_images,  // a folder: the first image's name is the detail, then how many more
    holds_an_archive,        // a folder of no source or disc image: the archive's name
    holds_sources_below,     // a folder of none: the folder in it that holds them
    track_file_elsewhere,    // a cue sheet names it with a folder: the name as written
    cooked_track_of_raw_sectors,  // MODE1/2048 over a file of raw sectors: the file's name
    nvram_image_size,             // an ".nv" file of another size: its size
    nvram_image_before_a_cd,      // without --chips, before the CD as the output: the output
    damaged_root,                 // an ISO 9660 volume whose root directory is not sound
    no_data_track,                // a CD of audio tracks alone
    chd_raw_data,                 // a CHD with no CD or hard disk metadata
    cue_sheet_fault,              // the line's number, " " and what is wrong there
    chip_size,                    // a chip folder's: the chip that is no 2 MiB file
    chips_and_sources,            // a folder that holds chip files and the CD's files
    chip_file_size,               // --verify's one chip that is no 2 MiB file: its size
    no_chip_file,                 // --verify's folder that holds no chip file
};

}  // namespace simmforge
