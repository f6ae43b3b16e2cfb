/* String ids of Tessel's string table (resources/tessel/strings.rc). */
#ifndef TESSEL_STRING_IDS_H
#define TESSEL_STRING_IDS_H

#define IDS_REGISTRY_BASE       328     /* product registry base path */
#define IDS_PRODUCT_ACRONYM     713     /* default message box caption */

/* countries, in display order */
#define IDS_COUNTRY_FIRST       439
#define IDS_COUNTRY_LAST        672

/* US states, two-letter code and name */
#define IDS_STATE_FIRST         830
#define IDS_STATE_LAST          880

/* gender list: blank, male, female */
#define IDS_GENDER_BLANK        10414
#define IDS_GENDER_MALE         717
#define IDS_GENDER_FEMALE       718

/* month names: IDS_MONTH_FIRST + month (0 = January) */
#define IDS_MONTH_FIRST         720
#define IDS_MONTH_LAST          731

/* weekday names: IDS_WEEKDAY_FIRST + day of week (0 = Sunday) */
#define IDS_WEEKDAY_FIRST       793
#define IDS_WEEKDAY_LAST        799

/* image format names: IDS_IMAGE_FORMAT_FIRST + format index (7 = not supported) */
#define IDS_IMAGE_FORMAT_FIRST  10096
#define IDS_IMAGE_FORMAT_LAST   10103

#define IDS_LANGUAGE_FIRST      10124
#define IDS_LANGUAGE_LAST       10193

#define IDS_CHARSET_FIRST       10203
#define IDS_CHARSET_LAST        10212

#endif /* TESSEL_STRING_IDS_H */
