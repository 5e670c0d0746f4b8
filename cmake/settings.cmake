# Build settings: every outside address and key the program uses, compiled into one generated header.
set(TBN_APP_ID "com.quillmarsh.tailbeacon" CACHE STRING "Application identifier (names the data and log folders)")
set(TBN_VERSION "${PROJECT_VERSION}" CACHE STRING "Program version")
set(TBN_CHANNEL "release" CACHE STRING "Release channel")

# The site and the outside hosts the pages reach; the content-security policy is built from these.
set(TBN_SITE_URL "https://tailbeacon.app" CACHE STRING "The site's base address: https:// and the host, no path")
set(TBN_FONT_STYLES_URL "https://fonts.googleapis.com" CACHE STRING "Web-font style-sheet service")
set(TBN_FONT_FILES_URL "https://fonts.gstatic.com" CACHE STRING "Web-font file service")
set(TBN_VECTOR_TILES_URL "https://tiles.openfreemap.org" CACHE STRING "Vector tiles and label glyphs (OpenFreeMap)")
set(TBN_LANDCOVER_TILES_URL "https://tiles.versatiles.org" CACHE STRING "Land-cover tiles (VersaTiles)")
set(TBN_SATELLITE_TILES_URL "https://server.arcgisonline.com" CACHE STRING "Satellite tiles (Esri World Imagery)")
set(TBN_ELEVATION_TILES_URL "https://s3.amazonaws.com" CACHE STRING "Host of the elevation-tile bucket")
# The ATIS sources: the digital-ATIS service's base address and the VATSIM data feed's address.
set(TBN_DATIS_URL "https://datis.clowd.io" CACHE STRING "Digital-ATIS service: scheme and host, no path")
# openAIP's export store: scheme and host; the path of each export is fixed.
set(TBN_OPENAIP_URL "https://storage.googleapis.com" CACHE STRING "openAIP export store: scheme and host, no path")
set(TBN_VATSIM_FEED_URL "https://data.vatsim.net/v3/vatsim-data.json" CACHE STRING "VATSIM data feed")
# SimBrief: its OFP fetcher's scheme and host, and the web site's domain its hints name.
set(TBN_SIMBRIEF_URL "https://www.simbrief.com" CACHE STRING "SimBrief's OFP fetcher: scheme and host, no path")
set(TBN_SIMBRIEF_DOMAIN "simbrief.com" CACHE STRING "SimBrief's web site as its hints name it")
# METAR reports: the aviation weather service's base address and its name in failure texts; the
# forecast model's address (its path is /v1/forecast).
set(TBN_WEATHER_URL "https://aviationweather.gov" CACHE STRING "Aviation weather service: scheme and host, no path")
set(TBN_WEATHER_NAME "aviationweather.gov" CACHE STRING "The aviation weather service's name in failure texts")
set(TBN_MODEL_URL "https://api.open-meteo.com/v1/forecast" CACHE STRING "Forecast model's current-weather address")
# NOAA SWPC, whose aurora forecast the map draws: scheme and host, no path.
set(TBN_AURORA_URL "https://services.swpc.noaa.gov" CACHE STRING "NOAA SWPC: scheme and host, no path")
# The registration service (adsbdb): scheme and host; its look-ups are under /v0/aircraft/.
set(TBN_ADSBDB_URL "https://api.adsbdb.com" CACHE STRING "Registration service: scheme and host, no path")
# The photo service (Planespotters): the host of its API, its main domain, the domain its pictures
# are served from, the host of its photo pages, and the name its credit gives.
set(TBN_PHOTO_API_HOST "api.planespotters.net" CACHE STRING "Photo service's API host")
set(TBN_PHOTO_MAIN_DOMAIN "planespotters.net" CACHE STRING "Photo service's main domain")
set(TBN_PHOTO_IMAGE_DOMAIN "plnspttrs.net" CACHE STRING "Photo service's picture domain")
set(TBN_PHOTO_WEB_HOST "www.planespotters.net" CACHE STRING "Host of the photo service's photo pages")
set(TBN_PHOTO_PROVIDER "Planespotters.net" CACHE STRING "The photo service's name in a photo's credit")
# A minisign public key file (comment line and key line), base64-encoded whole. The default is a
# key whose secret was thrown away, so a build without the release key accepts no update.
set(TBN_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNERCQUNBQzlCQ0M3ODZGRApSV1Q5aHNlOHljcTZUYzNPelU1WXNQc0MxazZIbXpteUZOeExjZ0hESUV3UEZwQStHWEIxOFJxZgo="
    CACHE STRING "Updater public verification key")
# Discord's id of the program's registered application (19 digits); this one is made up, so a build
# without the real id shows nothing on anyone's profile.
set(TBN_DISCORD_APP_ID "1000000000000000042" CACHE STRING "Discord application id")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
