/* string_ids.h: the numbers of the module's display texts, as plain macros so
 * that the Windows resource script and the code read the same ones. */
#ifndef TGASEQ_RESOURCES_STRING_IDS_H
#define TGASEQ_RESOURCES_STRING_IDS_H

#define TGASEQ_IDS_STREAMNAME 100 /* stream display name, formatted with the file name */
#define TGASEQ_IDS_FILETYPE 101   /* file type shown in the file information */

#endif /* TGASEQ_RESOURCES_STRING_IDS_H */
