#!/usr/bin/env python3
"""Writes the reference tables that the program embeds (data/*.tsv).

Run by hand when the sources change; the outputs are committed, so a build never needs this script
or its inputs:

    python3 tools/make_tables.py [--sources ../shared/data] [--out data]

Sources (each folder has its SOURCE.txt and licence):
  ourairports/                 OurAirports airports and the runways of the same date (public domain)
  vrs-standing-data/           Virtual Radar Server standing data: routes, airlines, model types and a
                               sample of registered aircraft (CC0)
  wmm2025/WMM.COF              World Magnetic Model 2025, to turn a runway's magnetic designator into
                               a true heading where the data give none (US Government, public domain)

The aircraft class table and the performance table have no source here: they are written below from
public figures for the common types (approach speeds, typical cruise, range and take-off field
length), rounded; they are rough guides for the pages, not flight data.

Every table is UTF-8 text, one row per line, fields separated by tabs, each line ended by a line feed.
"""

import argparse
import collections
import csv
import glob
import gzip
import io
import math
import os
import re
import sys

# ---------------------------------------------------------------------------------------------
# Hand-made tables

# designator, kind, approach speed (kt; empty for helicopters), name
AIRCRAFT_CLASSES = """
A109 heli  Leonardo AW109
A119 heli  Leonardo AW119 Koala
A139 heli  Leonardo AW139
A169 heli  Leonardo AW169
A189 heli  Leonardo AW189
A124 quad 140 Antonov An-124 Ruslan
A148 jet 125 Antonov An-148
A19N jet 130 Airbus A319neo
A20N jet 135 Airbus A320neo
A21N jet 140 Airbus A321neo
A225 quad 150 Antonov An-225 Mriya
A306 wide 140 Airbus A300-600
A30B wide 140 Airbus A300B4
A310 wide 140 Airbus A310
A318 jet 125 Airbus A318
A319 jet 130 Airbus A319
A320 jet 135 Airbus A320
A321 jet 140 Airbus A321
A332 wide 140 Airbus A330-200
A333 wide 140 Airbus A330-300
A337 wide 135 Airbus Beluga XL
A338 wide 135 Airbus A330-800
A339 wide 140 Airbus A330-900
A342 quad 140 Airbus A340-200
A343 quad 145 Airbus A340-300
A345 quad 150 Airbus A340-500
A346 quad 150 Airbus A340-600
A359 wide 140 Airbus A350-900
A35K wide 145 Airbus A350-1000
A388 quad 140 Airbus A380-800
A3ST wide 130 Airbus Beluga
A400 quad 115 Airbus A400M Atlas
A5 single 50 Icon A5
AA5 single 65 Grumman American AA-5 Tiger
AJ27 jet 135 COMAC ARJ21
AN12 quad 125 Antonov An-12
AN24 twinprop 105 Antonov An-24
AN26 twinprop 110 Antonov An-26
AN28 twinprop 75 Antonov An-28
AS32 heli  Airbus Super Puma
AS50 heli  Airbus H125 Ecureuil
AS55 heli  Airbus AS355 Ecureuil 2
AS65 heli  Airbus AS365 Dauphin
AT43 twinprop 105 ATR 42-300
AT45 twinprop 105 ATR 42-500
AT46 twinprop 105 ATR 42-600
AT72 twinprop 110 ATR 72-200
AT73 twinprop 110 ATR 72-210
AT75 twinprop 110 ATR 72-500
AT76 twinprop 110 ATR 72-600
B06 heli  Bell 206 JetRanger
B06T heli  Bell 206 TwinRanger
B190 twinprop 115 Beechcraft 1900
B350 twinprop 110 Beechcraft King Air 350
B407 heli  Bell 407
B412 heli  Bell 412
B429 heli  Bell 429
B461 quad 120 BAe 146-100
B462 quad 120 BAe 146-200
B463 quad 125 BAe 146-300
B505 heli  Bell 505 Jet Ranger X
B712 jet 135 Boeing 717-200
B721 jet 135 Boeing 727-100
B722 jet 140 Boeing 727-200
B732 jet 130 Boeing 737-200
B733 jet 135 Boeing 737-300
B734 jet 140 Boeing 737-400
B735 jet 130 Boeing 737-500
B736 jet 130 Boeing 737-600
B737 jet 135 Boeing 737-700
B738 jet 145 Boeing 737-800
B739 jet 150 Boeing 737-900
B37M jet 135 Boeing 737 MAX 7
B38M jet 145 Boeing 737 MAX 8
B39M jet 150 Boeing 737 MAX 9
B3XM jet 150 Boeing 737 MAX 10
B741 quad 150 Boeing 747-100
B742 quad 150 Boeing 747-200
B743 quad 150 Boeing 747-300
B744 quad 155 Boeing 747-400
B748 quad 160 Boeing 747-8
B74S quad 140 Boeing 747SP
B752 jet 135 Boeing 757-200
B753 jet 140 Boeing 757-300
B762 wide 135 Boeing 767-200
B763 wide 140 Boeing 767-300
B764 wide 145 Boeing 767-400
B772 wide 140 Boeing 777-200
B77L wide 145 Boeing 777-200LR
B773 wide 150 Boeing 777-300
B77W wide 150 Boeing 777-300ER
B778 wide 145 Boeing 777-8
B779 wide 150 Boeing 777-9
B788 wide 140 Boeing 787-8 Dreamliner
B789 wide 145 Boeing 787-9 Dreamliner
B78X wide 150 Boeing 787-10 Dreamliner
BCS1 jet 125 Airbus A220-100
BCS3 jet 130 Airbus A220-300
BE20 twinprop 105 Beechcraft King Air 200
BE23 single 65 Beechcraft Musketeer
BE30 twinprop 105 Beechcraft King Air 300
BE33 single 70 Beechcraft Debonair
BE35 single 70 Beechcraft Bonanza V-tail
BE36 single 75 Beechcraft Bonanza A36
BE40 bizjet 115 Beechcraft Beechjet 400
BE55 twinprop 85 Beechcraft Baron 55
BE58 twinprop 90 Beechcraft Baron 58
BE60 twinprop 95 Beechcraft Duke
BE76 twinprop 80 Beechcraft Duchess
BE95 twinprop 85 Beechcraft Travel Air
BE99 twinprop 105 Beechcraft 99 Airliner
BE9L twinprop 100 Beechcraft King Air 90
BE9T twinprop 100 Beechcraft King Air F90
BK17 heli  Kawasaki BK117
BL8 single 65 Bellanca Decathlon
BN2P twinprop 65 Britten-Norman Islander
BN2T twinprop 70 Britten-Norman Turbine Islander
BR23 single 55 BRM Aero Bristell B23
C130 quad 120 Lockheed C-130 Hercules
C140 single 55 Cessna 140
C150 single 55 Cessna 150
C152 single 55 Cessna 152
C162 single 50 Cessna 162 Skycatcher
C17 quad 125 Boeing C-17 Globemaster III
C170 single 60 Cessna 170
C172 single 60 Cessna 172 Skyhawk
C177 single 65 Cessna 177 Cardinal
C180 single 60 Cessna 180 Skywagon
C182 single 65 Cessna 182 Skylane
C185 single 65 Cessna 185 Skywagon
C195 single 65 Cessna 195 Businessliner
C206 single 70 Cessna 206 Stationair
C207 single 70 Cessna 207 Skywagon
C208 single 80 Cessna 208 Caravan
C210 single 75 Cessna 210 Centurion
C212 twinprop 90 CASA C-212 Aviocar
C25A bizjet 110 Cessna Citation CJ2
C25B bizjet 110 Cessna Citation CJ3
C25C bizjet 115 Cessna Citation CJ4
C25M bizjet 100 Cessna Citation M2
C295 twinprop 110 Airbus C295
C30J quad 120 Lockheed Martin C-130J Super Hercules
C310 twinprop 95 Cessna 310
C340 twinprop 95 Cessna 340
C402 twinprop 95 Cessna 402
C414 twinprop 100 Cessna 414 Chancellor
C421 twinprop 100 Cessna 421 Golden Eagle
C425 twinprop 100 Cessna 425 Conquest I
C42 single 45 Comco Ikarus C42
C441 twinprop 105 Cessna 441 Conquest II
C500 bizjet 100 Cessna Citation I
C501 bizjet 100 Cessna Citation I/SP
C510 bizjet 90 Cessna Citation Mustang
C525 bizjet 105 Cessna CitationJet
C550 bizjet 110 Cessna Citation II
C551 bizjet 110 Cessna Citation II/SP
C55B bizjet 110 Cessna Citation Bravo
C560 bizjet 115 Cessna Citation V
C56X bizjet 115 Cessna Citation Excel
C650 bizjet 125 Cessna Citation III
C680 bizjet 120 Cessna Citation Sovereign
C68A bizjet 115 Cessna Citation Latitude
C700 bizjet 120 Cessna Citation Longitude
C72R single 65 Cessna 172RG Cutlass
C750 bizjet 130 Cessna Citation X
C77R single 70 Cessna 177RG Cardinal RG
C82R single 70 Cessna 182RG Skylane RG
C919 jet 135 COMAC C919
CC19 single 45 CubCrafters XCub
CL30 bizjet 125 Bombardier Challenger 300
CL35 bizjet 125 Bombardier Challenger 350
CL60 bizjet 135 Bombardier Challenger 600
CN35 twinprop 110 CASA CN-235
CONC quad 160 Aerospatiale-BAC Concorde
CRJ1 jet 135 Bombardier CRJ100
CRJ2 jet 135 Bombardier CRJ200
CRJ7 jet 140 Bombardier CRJ700
CRJ9 jet 145 Bombardier CRJ900
CRJX jet 145 Bombardier CRJ1000
D228 twinprop 90 Dornier 228
D328 twinprop 110 Dornier 328
DA20 single 60 Diamond DA20
DA40 single 70 Diamond DA40 Diamond Star
DA42 twinprop 80 Diamond DA42 Twin Star
DA50 single 75 Diamond DA50
DA62 twinprop 85 Diamond DA62
DC10 wide 145 McDonnell Douglas DC-10
DC3 twinprop 85 Douglas DC-3
DC4 quad 100 Douglas DC-4
DC6 quad 110 Douglas DC-6
DC93 jet 130 McDonnell Douglas DC-9-30
DH8A twinprop 100 De Havilland Canada Dash 8-100
DH8B twinprop 100 De Havilland Canada Dash 8-200
DH8C twinprop 105 De Havilland Canada Dash 8-300
DH8D twinprop 120 De Havilland Canada Dash 8-400
DHC2 single 60 De Havilland Canada DHC-2 Beaver
DHC3 single 65 De Havilland Canada DHC-3 Otter
DHC6 twinprop 75 De Havilland Canada DHC-6 Twin Otter
DHC7 quad 90 De Havilland Canada Dash 7
DR40 single 65 Robin DR400
DV20 single 60 Diamond DA20 Katana
E110 twinprop 100 Embraer EMB 110 Bandeirante
E120 twinprop 115 Embraer EMB 120 Brasilia
E135 jet 125 Embraer ERJ 135
E145 jet 130 Embraer ERJ 145
E170 jet 125 Embraer 170
E175 jet 130 Embraer 175
E190 jet 130 Embraer 190
E195 jet 135 Embraer 195
E290 jet 130 Embraer E190-E2
E295 jet 135 Embraer E195-E2
E300 single 80 Extra 300
E35L bizjet 125 Embraer Legacy 600
E45X jet 130 Embraer ERJ 145XR
E50P bizjet 100 Embraer Phenom 100
E545 bizjet 110 Embraer Praetor 500
E550 bizjet 110 Embraer Praetor 600
E55P bizjet 110 Embraer Phenom 300
E75L jet 130 Embraer 175 (long wing)
E75S jet 130 Embraer 175 (short wing)
EA50 bizjet 90 Eclipse 500
EC20 heli  Airbus EC120 Colibri
EC30 heli  Airbus H130
EC35 heli  Airbus H135
EC45 heli  Airbus H145
EC55 heli  Airbus H155
EC75 heli  Airbus H175
EXPL heli  MD Helicopters MD 900 Explorer
F100 jet 130 Fokker 100
F27 twinprop 105 Fokker F27 Friendship
F2TH bizjet 115 Dassault Falcon 2000
F50 twinprop 110 Fokker 50
F70 jet 125 Fokker 70
F900 bizjet 115 Dassault Falcon 900
FA10 bizjet 115 Dassault Falcon 10
FA20 bizjet 115 Dassault Falcon 20
FA50 bizjet 115 Dassault Falcon 50
FA6X bizjet 110 Dassault Falcon 6X
FA7X bizjet 110 Dassault Falcon 7X
FA8X bizjet 110 Dassault Falcon 8X
G115 single 65 Grob G 115
G150 bizjet 120 Gulfstream G150
G280 bizjet 125 Gulfstream G280
G2CA heli  Guimbal Cabri G2
GA5C bizjet 125 Gulfstream G500
GA6C bizjet 125 Gulfstream G600
GA7C bizjet 125 Gulfstream G700
GA8C bizjet 125 Gulfstream G800
GALX bizjet 125 Gulfstream G200
GL5T bizjet 125 Bombardier Global 5000
GL7T bizjet 120 Bombardier Global 7500
GLEX bizjet 125 Bombardier Global Express
GLF4 bizjet 130 Gulfstream IV
GLF5 bizjet 130 Gulfstream V
GLF6 bizjet 130 Gulfstream G650
GLID single 50 Glider
H160 heli  Airbus H160
H25B bizjet 125 Hawker 800
H500 heli  MD Helicopters MD 500
H60 heli  Sikorsky UH-60 Black Hawk
HDJT bizjet 105 Honda HA-420 HondaJet
ICON single 50 Icon A5
IL62 quad 150 Ilyushin Il-62
IL76 quad 140 Ilyushin Il-76
IL96 quad 145 Ilyushin Il-96
J328 jet 120 Dornier 328JET
J3 single 45 Piper J-3 Cub
JS31 twinprop 110 BAe Jetstream 31
JS32 twinprop 110 BAe Jetstream 32
JS41 twinprop 115 BAe Jetstream 41
KODI single 75 Quest Kodiak 100
L101 wide 140 Lockheed L-1011 TriStar
L188 quad 125 Lockheed L-188 Electra
L410 twinprop 95 Let L-410 Turbolet
LJ31 bizjet 125 Learjet 31
LJ35 bizjet 130 Learjet 35
LJ40 bizjet 125 Learjet 40
LJ45 bizjet 130 Learjet 45
LJ55 bizjet 130 Learjet 55
LJ60 bizjet 135 Learjet 60
LJ75 bizjet 130 Learjet 75
M20P single 70 Mooney M20
M20T single 75 Mooney M20 Turbo
MD11 wide 155 McDonnell Douglas MD-11
MD81 jet 135 McDonnell Douglas MD-81
MD82 jet 135 McDonnell Douglas MD-82
MD83 jet 135 McDonnell Douglas MD-83
MD87 jet 130 McDonnell Douglas MD-87
MD88 jet 135 McDonnell Douglas MD-88
MD90 jet 135 McDonnell Douglas MD-90
MI8 heli  Mil Mi-8
MU2 twinprop 115 Mitsubishi MU-2
NH90 heli  NHIndustries NH90
P180 twinprop 110 Piaggio P.180 Avanti
P210 single 75 Cessna P210 Centurion
P28A single 65 Piper PA-28 Cherokee Warrior
P28B single 70 Piper PA-28 Cherokee Dakota
P28R single 70 Piper PA-28R Arrow
P28T single 70 Piper PA-28RT Turbo Arrow
P32R single 75 Piper PA-32R Saratoga
P46T single 85 Piper PA-46 Meridian
P51 single 100 North American P-51 Mustang
P68 twinprop 80 Vulcanair P.68
P92 single 50 Tecnam P92
PA18 single 50 Piper PA-18 Super Cub
PA22 single 60 Piper PA-22 Tri-Pacer
PA23 twinprop 85 Piper PA-23 Aztec
PA24 single 75 Piper PA-24 Comanche
PA28 single 65 Piper PA-28 Cherokee
PA30 twinprop 85 Piper PA-30 Twin Comanche
PA31 twinprop 95 Piper PA-31 Navajo
PA32 single 75 Piper PA-32 Cherokee Six
PA34 twinprop 85 Piper PA-34 Seneca
PA38 single 55 Piper PA-38 Tomahawk
PA44 twinprop 80 Piper PA-44 Seminole
PA46 single 75 Piper PA-46 Malibu
PAY2 twinprop 105 Piper Cheyenne II
PAY3 twinprop 110 Piper Cheyenne III
PC12 single 85 Pilatus PC-12
PC21 single 100 Pilatus PC-21
PC24 bizjet 100 Pilatus PC-24
PC6T single 60 Pilatus PC-6 Turbo Porter
PC7 single 80 Pilatus PC-7
PC9 single 90 Pilatus PC-9
PRM1 bizjet 115 Beechcraft Premier I
PTS2 single 70 Pitts S-2 Special
R22 heli  Robinson R22
R44 heli  Robinson R44
R66 heli  Robinson R66
RJ1H quad 125 Avro RJ100
RJ70 quad 120 Avro RJ70
RJ85 quad 120 Avro RJ85
RV10 single 75 Van's RV-10
RV7 single 70 Van's RV-7
S22T single 80 Cirrus SR22T
S76 heli  Sikorsky S-76
S92 heli  Sikorsky S-92
SB20 twinprop 125 Saab 2000
SF34 twinprop 115 Saab 340
SF50 bizjet 80 Cirrus Vision Jet
SH36 twinprop 105 Short 360
SIRA single 60 Tecnam P2002 Sierra
SPIT single 90 Supermarine Spitfire
SR20 single 75 Cirrus SR20
SR22 single 80 Cirrus SR22
SU95 jet 130 Sukhoi Superjet 100
SW4 twinprop 115 Fairchild Metro
T154 jet 150 Tupolev Tu-154
T204 jet 140 Tupolev Tu-204
T6 single 85 North American T-6 Texan
TBM7 single 85 Socata TBM 700
TBM8 single 85 Socata TBM 850
TBM9 single 85 Daher TBM 900
TOBA single 70 Socata TB-10 Tobago
TRIS twinprop 70 Britten-Norman Trislander
UH1 heli  Bell UH-1 Iroquois
WT9 single 60 Aerospool WT9 Dynamic
Y12 twinprop 75 Harbin Y-12
YK42 jet 135 Yakovlev Yak-42
"""

# Families: code -> name
FAMILIES = {
    "A220": "Airbus A220", "A300": "Airbus A300", "A310": "Airbus A310", "A320": "Airbus A320 family",
    "A330": "Airbus A330", "A340": "Airbus A340", "A350": "Airbus A350", "A380": "Airbus A380",
    "AN124": "Antonov An-124", "AN148": "Antonov An-148", "AN26": "Antonov An-26", "ARJ21": "COMAC ARJ21",
    "ATR42": "ATR 42", "ATR72": "ATR 72", "B190": "Beechcraft 1900", "B717": "Boeing 717",
    "B727": "Boeing 727", "B737": "Boeing 737", "B747": "Boeing 747", "B757": "Boeing 757",
    "B767": "Boeing 767", "B777": "Boeing 777", "B787": "Boeing 787", "BAE146": "BAe 146 and Avro RJ",
    "C130": "Lockheed Hercules", "C208": "Cessna Caravan", "C919": "COMAC C919", "CRJ": "Bombardier CRJ",
    "D228": "Dornier 228", "D328": "Dornier 328", "DC10": "McDonnell Douglas DC-10",
    "DHC6": "De Havilland Canada Twin Otter", "DASH8": "De Havilland Canada Dash 8",
    "Q400": "De Havilland Canada Dash 8 Q400",
    "E120": "Embraer Brasilia", "EJET": "Embraer E-Jet", "ERJ": "Embraer ERJ", "F100": "Fokker 70 and 100",
    "F50": "Fokker 50", "IL76": "Ilyushin Il-76", "IL96": "Ilyushin Il-96", "JS41": "BAe Jetstream",
    "KING": "Beechcraft King Air", "L410": "Let L-410", "MD11": "McDonnell Douglas MD-11",
    "MD80": "McDonnell Douglas MD-80", "MD90": "McDonnell Douglas MD-90", "PC12": "Pilatus PC-12",
    "SB20": "Saab 2000", "SF34": "Saab 340", "SU95": "Sukhoi Superjet 100", "T204": "Tupolev Tu-204",
    "Y12": "Harbin Y-12", "BN2": "Britten-Norman Islander", "SW4": "Fairchild Metro",
}

# designator, family, category, cruise kt, cruise FL, range nm, runway ft
PERFORMANCE = """
A318 A320 narrowbody 447 370 3100 4700
A319 A320 narrowbody 447 360 3700 5900
A320 A320 narrowbody 447 360 3300 6000
A321 A320 narrowbody 447 360 3200 7000
A19N A320 narrowbody 450 370 3700 6000
A20N A320 narrowbody 450 370 3500 6300
A21N A320 narrowbody 450 370 4000 6900
BCS1 A220 narrowbody 447 370 3400 4800
BCS3 A220 narrowbody 447 370 3350 6200
A306 A300 widebody 470 350 4050 7600
A30B A300 widebody 460 330 3000 7000
A310 A310 widebody 470 370 5150 7300
A332 A330 widebody 470 370 7250 8000
A333 A330 widebody 470 370 6350 8200
A338 A330 widebody 470 380 8150 8000
A339 A330 widebody 470 380 7200 8300
A342 A340 widebody 475 370 7450 9000
A343 A340 widebody 475 370 7400 9900
A345 A340 widebody 475 370 9000 10400
A346 A340 widebody 475 370 7900 10400
A359 A350 widebody 488 390 8100 8900
A35K A350 widebody 488 390 8700 9400
A388 A380 widebody 488 370 8000 9800
B712 B717 narrowbody 438 350 2060 6000
B722 B727 narrowbody 467 330 2300 8000
B732 B737 narrowbody 420 330 2300 6000
B733 B737 narrowbody 430 350 2400 6500
B734 B737 narrowbody 430 350 2100 7500
B735 B737 narrowbody 430 350 2400 6200
B736 B737 narrowbody 450 370 3200 6000
B737 B737 narrowbody 450 370 3000 6700
B738 B737 narrowbody 453 370 2900 7600
B739 B737 narrowbody 453 370 2900 8000
B37M B737 narrowbody 453 370 3800 7000
B38M B737 narrowbody 453 370 3500 7400
B39M B737 narrowbody 453 370 3500 8000
B3XM B737 narrowbody 453 370 3100 8500
B742 B747 widebody 480 330 6500 10500
B743 B747 widebody 480 330 6700 10900
B744 B747 widebody 493 350 7260 9900
B748 B747 widebody 493 350 7700 10100
B74S B747 widebody 490 370 5800 8000
B752 B757 narrowbody 459 370 3900 6500
B753 B757 narrowbody 459 370 3400 7800
B762 B767 widebody 459 370 3900 6200
B763 B767 widebody 459 370 5900 8600
B764 B767 widebody 459 370 5600 9700
B772 B777 widebody 490 350 5200 8000
B77L B777 widebody 490 350 8500 9000
B773 B777 widebody 490 350 6000 9700
B77W B777 widebody 490 350 7300 10000
B778 B777 widebody 490 360 8700 10000
B779 B777 widebody 490 360 7300 10000
B788 B787 widebody 488 390 7300 8500
B789 B787 widebody 488 390 7600 9300
B78X B787 widebody 488 390 6300 9300
MD81 MD80 narrowbody 440 330 1800 7000
MD82 MD80 narrowbody 440 330 2000 7400
MD83 MD80 narrowbody 440 330 2500 8000
MD87 MD80 narrowbody 440 330 2900 6500
MD88 MD80 narrowbody 440 330 2000 7400
MD90 MD90 narrowbody 440 350 2000 7000
MD11 MD11 widebody 480 350 6700 10000
DC10 DC10 widebody 480 350 5200 10000
CRJ1 CRJ regional 424 370 1300 6300
CRJ2 CRJ regional 424 370 1700 6300
CRJ7 CRJ regional 447 370 1400 5300
CRJ9 CRJ regional 447 370 1500 6300
CRJX CRJ regional 447 370 1600 6900
E135 ERJ regional 447 370 1700 5700
E145 ERJ regional 447 370 1550 6500
E45X ERJ regional 447 370 2000 6500
E170 EJET regional 447 370 2100 5400
E75L EJET regional 447 370 2200 5800
E75S EJET regional 447 370 2000 5800
E190 EJET regional 447 370 2450 6700
E195 EJET regional 447 370 2300 7000
E290 EJET regional 450 410 2850 5800
E295 EJET regional 450 410 2600 6500
F70 F100 regional 440 350 1850 4700
F100 F100 regional 440 350 1700 6000
B461 BAE146 regional 400 310 1600 4000
B462 BAE146 regional 400 310 1600 4900
B463 BAE146 regional 400 310 1600 5000
RJ70 BAE146 regional 410 310 1600 4300
RJ85 BAE146 regional 410 310 1600 4500
RJ1H BAE146 regional 410 310 1600 5300
SU95 SU95 regional 447 370 1650 6700
AJ27 ARJ21 regional 447 370 1200 6000
A148 AN148 regional 440 350 1900 6300
C919 C919 narrowbody 447 390 2200 7200
T204 T204 narrowbody 450 350 2500 7300
A124 AN124 widebody 430 330 2800 9800
IL76 IL76 narrowbody 430 330 2300 7500
IL96 IL96 widebody 470 350 6000 8500
AT43 ATR42 turboprop 260 170 750 3600
AT45 ATR42 turboprop 300 170 800 3800
AT46 ATR42 turboprop 300 170 700 3700
AT72 ATR72 turboprop 275 170 800 4300
AT73 ATR72 turboprop 275 170 800 4300
AT75 ATR72 turboprop 275 170 800 4400
AT76 ATR72 turboprop 275 170 800 4400
DH8A DASH8 turboprop 270 250 1000 3000
DH8B DASH8 turboprop 290 250 1000 3300
DH8C DASH8 turboprop 285 250 900 3600
DH8D Q400 turboprop 360 250 1100 4600
DHC6 DHC6 turboprop 170 100 700 1200
SF34 SF34 turboprop 270 250 900 4200
SB20 SB20 turboprop 360 310 1500 4200
JS31 JS41 turboprop 260 250 680 4600
JS32 JS41 turboprop 260 250 680 4600
JS41 JS41 turboprop 290 260 770 4500
D228 D228 turboprop 220 100 500 2600
D328 D328 turboprop 335 250 1000 3700
J328 D328 regional 405 350 900 4500
B190 B190 turboprop 280 250 700 3800
BE20 KING turboprop 290 270 1500 2600
B350 KING turboprop 310 300 1800 3300
C208 C208 turboprop 185 100 900 2000
PC12 PC12 turboprop 280 250 1800 2500
L410 L410 turboprop 200 100 750 2200
E120 E120 turboprop 300 250 550 4500
F50 F50 turboprop 280 250 1100 4300
AN26 AN26 turboprop 235 200 600 3600
C130 C130 turboprop 300 280 2000 5000
C30J C130 turboprop 320 280 2800 5000
Y12 Y12 turboprop 155 100 700 1400
BN2P BN2 turboprop 140 80 600 1200
SW4 SW4 turboprop 270 250 1000 4500
"""

# Airlines that carry freight only, known by their ICAO codes; the rest are told by their names.
CARGO_AIRLINES = set(
    "ABW ABX AJT ATN BCS BOX CAO CKK CKS CLX DAE DHK DHX FDX GEC GTI ICV KYE LCO MPH NCA NPT PAC"
    " SQC TAY UPS WGN".split())
CARGO_WORDS = re.compile(r"cargo|freight|fedex|parcel|\bdhl\b|\bups\b|logistic|courier", re.I)

# Wake category that ICAO gives these types and the VRS list does not.
SUPER_WAKE = {"A388", "A225"}

FLIGHT_NUMBER = re.compile(r"^(\d+)(.*)$")

# ---------------------------------------------------------------------------------------------
# Reading the sources


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.DictReader(f))


def read_csv_gz(path):
    with gzip.open(path, "rb") as raw:
        return list(csv.DictReader(io.TextIOWrapper(raw, encoding="utf-8-sig", newline="")))


def clean(text):
    return " ".join((text or "").replace("\t", " ").split())


def number(text):
    try:
        v = float(text)
    except (TypeError, ValueError):
        return None
    return v if math.isfinite(v) else None


def fixed(v, places):
    s = f"{v:.{places}f}"
    return s[1:] if s.startswith("-") and float(s) == 0 else s


def write_table(path, rows):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")
    print(f"{os.path.basename(path)}: {len(rows)} lines, {os.path.getsize(path)} bytes")


# ---------------------------------------------------------------------------------------------
# World Magnetic Model: declination only


class Wmm:
    def __init__(self, path):
        self.g = {}
        self.h = {}
        self.gd = {}
        self.hd = {}
        with open(path) as f:
            self.epoch = float(f.readline().split()[0])
            for line in f:
                parts = line.split()
                if not parts or parts[0].startswith("9999"):
                    break
                n, m = int(parts[0]), int(parts[1])
                self.g[n, m], self.h[n, m], self.gd[n, m], self.hd[n, m] = map(float, parts[2:6])
        self.degree = max(n for n, _ in self.g)

    def declination(self, lat, lon, height_km, year):
        a, f = 6378.137, 1 / 298.257223563
        e2 = f * (2 - f)
        phi, lam = math.radians(lat), math.radians(lon)
        rc = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
        p = (rc + height_km) * math.cos(phi)
        z = (rc * (1 - e2) + height_km) * math.sin(phi)
        r = math.hypot(p, z)
        phic = math.asin(z / r)
        x, s = math.sin(phic), math.cos(phic)  # cos and sin of the colatitude
        # Legendre functions without the Condon-Shortley phase, Schmidt-normalised below.
        nmax = self.degree
        P = [[0.0] * (nmax + 2) for _ in range(nmax + 2)]
        for m in range(nmax + 1):
            P[m][m] = math.prod(range(1, 2 * m, 2)) * s**m
            if m + 1 <= nmax:
                P[m + 1][m] = x * (2 * m + 1) * P[m][m]
            for n in range(m + 2, nmax + 1):
                P[n][m] = ((2 * n - 1) * x * P[n - 1][m] - (n + m - 1) * P[n - 2][m]) / (n - m)
        dt = year - self.epoch
        ref = 6371.2
        bx = by = bz = 0.0
        for n in range(1, nmax + 1):
            scale = (ref / r) ** (n + 2)
            for m in range(n + 1):
                norm = math.sqrt((2 if m else 1) * math.factorial(n - m) / math.factorial(n + m))
                pnm = norm * P[n][m]
                prev = norm * P[n - 1][m] if n - 1 >= m else 0.0
                dpdtheta = (n * x * pnm - (n + m) * prev) / s
                g = self.g[n, m] + dt * self.gd[n, m]
                h = self.h[n, m] + dt * self.hd[n, m]
                c, sn = math.cos(m * lam), math.sin(m * lam)
                bx += scale * (g * c + h * sn) * dpdtheta
                by += scale * m * (g * sn - h * c) * pnm / s
                bz -= (n + 1) * scale * (g * c + h * sn) * pnm
        d = phic - phi
        north = bx * math.cos(d) - bz * math.sin(d)
        return math.degrees(math.atan2(by, north))

    def check(self, path):
        worst = 0.0
        with open(path) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                v = line.split()
                year, h, lat, lon, decl = float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[10])
                worst = max(worst, abs(self.declination(lat, lon, h, year) - decl))
        if worst > 0.02:
            sys.exit(f"the magnetic model misses the test values by {worst:.3f} degrees")


# ---------------------------------------------------------------------------------------------
# Airports and runways

SIZES = {"small_airport": "S", "medium_airport": "M", "large_airport": "L"}
COMPASS = {"N": 0, "NNE": 22.5, "NE": 45, "ENE": 67.5, "E": 90, "ESE": 112.5, "SE": 135, "SSE": 157.5,
           "S": 180, "SSW": 202.5, "SW": 225, "WSW": 247.5, "W": 270, "WNW": 292.5, "NW": 315, "NNW": 337.5}
MAGNETIC_YEAR = 2026.4  # when the airport data were taken


def make_airports(src):
    rows = read_csv_gz(os.path.join(src, "ourairports/airports.csv.gz"))
    kept = [r for r in rows if r["type"] in SIZES and len(r["ident"]) in (3, 4)]
    kept.sort(key=lambda r: r["ident"].encode())
    out = []
    for r in kept:
        lat, lon = number(r["latitude_deg"]), number(r["longitude_deg"])
        if lat is None or lon is None:
            continue
        iata = r["iata_code"] if re.fullmatch(r"[A-Z]{3}", r["iata_code"] or "") else ""
        elevation = number(r["elevation_ft"])
        out.append([r["ident"], iata, SIZES[r["type"]], fixed(lat, 4), fixed(lon, 4), clean(r["name"]),
                    clean(r["municipality"]), "" if elevation is None else str(round(elevation)),
                    r["iso_country"]])
    seen = collections.Counter(row[1] for row in out if row[1])
    if any(n > 1 for n in seen.values()):
        sys.exit("an IATA code is on two airports")
    return out, {r["ident"]: r for r in kept}


def bearing(lat1, lon1, lat2, lon2):
    p1, p2, dl = math.radians(lat1), math.radians(lat2), math.radians(lon2 - lon1)
    y = math.sin(dl) * math.cos(p2)
    x = math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.atan2(y, x)) % 360


def magnetic_of(ident):
    m = re.match(r"(\d{1,2})", ident)
    if m and 1 <= int(m.group(1)) <= 36:
        return int(m.group(1)) * 10.0
    return COMPASS.get(ident.upper())


def make_runways(src, airports, wmm):
    rows = read_csv_gz(os.path.join(src, "ourairports/matched-2026-05-11/runways.csv.gz"))
    declinations = {}

    def declination(code):
        if code not in declinations:
            a = airports[code]
            elevation_km = (number(a["elevation_ft"]) or 0) * 0.0003048
            declinations[code] = wmm.declination(float(a["latitude_deg"]), float(a["longitude_deg"]),
                                                 elevation_km, MAGNETIC_YEAR)
        return declinations[code]

    out = []
    for r in rows:
        code = r["airport_ident"]
        if code not in airports or r["closed"] == "1":
            continue
        ends = []
        for side in ("le", "he"):
            ident = clean(r[side + "_ident"])
            if not ident:
                continue
            lat, lon = number(r[side + "_latitude_deg"]), number(r[side + "_longitude_deg"])
            if lat is None or lon is None:  # half a position is no position
                lat = lon = None
            ends.append({"name": ident, "lat": lat, "lon": lon, "heading": number(r[side + "_heading_degT"])})
        if not ends:
            continue
        given = [e["heading"] for e in ends]
        for i, e in enumerate(ends):
            if e["heading"] is not None:
                continue
            other = ends[1 - i] if len(ends) == 2 else None
            if other and None not in (e["lat"], e["lon"], other["lat"], other["lon"]) and \
                    (e["lat"], e["lon"]) != (other["lat"], other["lon"]):
                e["heading"] = bearing(e["lat"], e["lon"], other["lat"], other["lon"])
            elif other and given[1 - i] is not None:
                e["heading"] = (given[1 - i] + 180) % 360
            elif magnetic_of(e["name"]) is not None:
                e["heading"] = (magnetic_of(e["name"]) + declination(code)) % 360
        length, width = number(r["length_ft"]), number(r["width_ft"])
        row = [code, "" if length is None else str(round(length)), "" if width is None else str(round(width)),
               clean(r["surface"]).upper()]
        for e in ends:
            row += [e["name"], "" if e["lat"] is None else fixed(e["lat"], 5),
                    "" if e["lon"] is None else fixed(e["lon"], 5),
                    "" if e["heading"] is None else fixed(e["heading"], 1)]
        out.append(row)
    out.sort(key=lambda row: (row[0].encode(), row[4].encode()))
    return out


# ---------------------------------------------------------------------------------------------
# Route network, airlines, fleets


def flight_number_order(n):
    m = FLIGHT_NUMBER.match(n)
    return (int(m.group(1)), m.group(2)) if m else (1 << 30, n)


def vrs_airport_codes(src, airport_rows, ourairports):
    """VRS airport code -> airport table code."""
    ours = {row[0] for row in airport_rows}
    by_iata = {row[1]: row[0] for row in airport_rows if row[1]}
    by_icao = {}
    for ident, r in ourairports.items():
        for key in (r["icao_code"], r["gps_code"]):
            if key and key not in ours:
                by_icao.setdefault(key, ident)
    mapping = {}
    for path in glob.glob(os.path.join(src, "vrs-standing-data/airports/schema-01/**/*.csv"), recursive=True):
        for a in read_csv(path):
            code = a["Code"]
            for candidate in (code, a["ICAO"]):
                if candidate in ours:
                    mapping[code] = candidate
                    break
                if candidate in by_icao:
                    mapping[code] = by_icao[candidate]
                    break
            else:
                if a["IATA"] in by_iata:
                    mapping[code] = by_iata[a["IATA"]]
    return mapping


def make_routes(src, airport_rows, ourairports):
    airport_of = vrs_airport_codes(src, airport_rows, ourairports)
    vrs_airlines = read_csv(os.path.join(src, "vrs-standing-data/airlines/schema-01/airlines.csv"))
    icao_of = {a["Code"]: a["ICAO"] for a in vrs_airlines if re.fullmatch(r"[A-Z]{3}", a["ICAO"] or "")}
    numbers = collections.defaultdict(set)  # (from, airline, to) -> flight numbers
    for path in glob.glob(os.path.join(src, "vrs-standing-data/routes/schema-01/**/*.csv"), recursive=True):
        for r in read_csv(path):
            airline = icao_of.get(r["AirlineCode"])
            if not airline or not r["Number"]:
                continue
            stops = [airport_of.get(c) for c in r["AirportCodes"].split("-")]
            for a, b in zip(stops, stops[1:]):
                if a and b and a != b:
                    numbers[a, airline, b].add(r["Number"])
    lines = collections.defaultdict(list)
    for (a, airline, b), seen in numbers.items():
        listed = sorted(seen, key=flight_number_order)[:3]
        rare = len(seen) == 1 and (b, airline, a) not in numbers
        lines[a, airline].append((len(seen), b, ",".join(listed) + (":r" if rare else "")))
    out = []
    for (a, airline), entries in sorted(lines.items(), key=lambda kv: (kv[0][0].encode(), kv[0][1].encode())):
        entries.sort(key=lambda e: (-e[0], e[1].encode()))
        out.append([a, airline, " ".join(f"{b}:{count}:{rest}" for count, b, rest in entries)])
    return out, {a["ICAO"]: a for a in vrs_airlines if a["ICAO"] in icao_of.values()}


def hubs_of(route_rows):
    """Per airline, the airports it serves most destinations from, busiest first."""
    reach = collections.defaultdict(list)
    for airport, airline, entries in route_rows:
        reach[airline].append((len(entries.split(" ")), airport))
    hubs = {}
    for airline, places in reach.items():
        places.sort(key=lambda p: (-p[0], p[1].encode()))
        top = places[0][0]
        chosen = [places[0][1]] + [a for n, a in places[1:] if n >= 8 and n * 3 >= top]
        hubs[airline] = chosen[:20]
    return hubs


def make_airlines(route_rows, vrs_airlines):
    hubs = hubs_of(route_rows)
    out = []
    for code in sorted(hubs, key=str.encode):
        a = vrs_airlines[code]
        name = clean(a["Name"])
        iata = a["IATA"] if re.fullmatch(r"[A-Z0-9]{2}", a["IATA"] or "") else ""
        cargo = code in CARGO_AIRLINES or bool(CARGO_WORDS.search(name))
        out.append([code, iata, name, "1" if cargo else "0", " ".join(hubs[code])])
    return out


def make_fleets(src, airline_rows, vrs_airlines_all, performance):
    icao_of = {a["Code"]: a["ICAO"] for a in vrs_airlines_all if a["ICAO"]}
    known = {row[0] for row in airline_rows}
    fleets = collections.defaultdict(collections.Counter)
    for path in glob.glob(os.path.join(src, "vrs-standing-data/aircraft/schema-01/**/*.csv"), recursive=True):
        for r in read_csv(path):
            airline = icao_of.get(r["AirlineCode"])
            if airline in known and r["ModelICAO"] in performance:
                fleets[airline][r["ModelICAO"]] += 1
    fleet_rows, family_rows = [], []
    for airline in sorted(fleets, key=str.encode):
        types = sorted(fleets[airline].items(), key=lambda t: (-t[1], t[0].encode()))
        fleet_rows.append([airline, " ".join(f"{t}:{n}" for t, n in types)])
        families = collections.Counter()
        for t, n in types:
            families[performance[t][0]] += n
        ordered = sorted(families.items(), key=lambda f: (-f[1], f[0].encode()))
        family_rows.append([airline, " ".join(f"{f}:{n}" for f, n in ordered)])
    return fleet_rows, family_rows


# ---------------------------------------------------------------------------------------------
# Aircraft types


def make_icao_types(src):
    rows = []
    for path in sorted(glob.glob(os.path.join(src, "vrs-standing-data/model-type/schema-01/*.csv"))):
        rows += read_csv(path)
    by_code = collections.defaultdict(list)
    for r in rows:
        code = r["ICAO"]
        description = r["SpeciesCode"] + r["Engines"] + r["EngineTypeCode"]
        if re.fullmatch(r"[A-Z0-9]{2,4}", code) and re.fullmatch(r"[LSAGHT][1-8C][JPTER]", description):
            by_code[code].append((r, description))
    out = []
    for code in sorted(by_code, key=str.encode):
        variants = by_code[code]
        active = [v for v in variants if v[0]["IsActive"] == "1"] or variants
        makers = collections.Counter(clean(r["Manufacturer"]) for r, _ in active)
        maker = max(makers, key=lambda m: (makers[m], -[clean(r["Manufacturer"]) for r, _ in active].index(m)))
        r, description = next(v for v in active if clean(v[0]["Manufacturer"]) == maker)
        model = clean(r["Model"])
        name = model if not maker or model.lower().startswith(maker.lower()) else f"{maker} {model}"
        wake = "J" if code in SUPER_WAKE else r["WakeTurbulenceCode"]
        out.append([code, description, wake, maker, name])
    return out


def make_classes():
    rows = []
    for line in AIRCRAFT_CLASSES.strip().splitlines():
        code, kind, rest = line.split(" ", 2)
        speed, name = rest.split(" ", 1)
        rows.append([code, kind, speed, name])
    rows.sort(key=lambda r: r[0].encode())
    if len({r[0] for r in rows}) != len(rows):
        sys.exit("a class designator is listed twice")
    return rows


def make_performance():
    rows = []
    performance = {}
    for line in PERFORMANCE.strip().splitlines():
        code, family, category, cruise, level, reach, runway = line.split()
        rows.append([code, family, category, cruise, level, reach, runway, FAMILIES[family]])
        performance[code] = (family, category)
    rows.sort(key=lambda r: r[0].encode())
    if len(performance) != len(rows):
        sys.exit("a performance designator is listed twice")
    return rows, performance


# ---------------------------------------------------------------------------------------------


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sources", default=os.path.join(here, "..", "..", "shared", "data"))
    parser.add_argument("--out", default=os.path.join(here, "..", "data"))
    args = parser.parse_args()
    src, out = args.sources, args.out
    os.makedirs(out, exist_ok=True)

    wmm = Wmm(os.path.join(src, "wmm2025/WMM.COF"))
    wmm.check(os.path.join(src, "wmm2025/WMM2025_TEST_VALUE_TABLE_FOR_REPORT.txt"))

    airport_rows, ourairports = make_airports(src)
    write_table(os.path.join(out, "airports.tsv"), airport_rows)
    write_table(os.path.join(out, "runways.tsv"), make_runways(src, ourairports, wmm))

    route_rows, vrs_airlines = make_routes(src, airport_rows, ourairports)
    write_table(os.path.join(out, "routes.tsv"), route_rows)
    airline_rows = make_airlines(route_rows, vrs_airlines)
    write_table(os.path.join(out, "airlines.tsv"), airline_rows)

    performance_rows, performance = make_performance()
    write_table(os.path.join(out, "performance.tsv"), performance_rows)
    all_airlines = read_csv(os.path.join(src, "vrs-standing-data/airlines/schema-01/airlines.csv"))
    fleet_rows, family_rows = make_fleets(src, airline_rows, all_airlines, performance)
    write_table(os.path.join(out, "fleets.tsv"), fleet_rows)
    write_table(os.path.join(out, "families.tsv"), family_rows)

    icao_rows = make_icao_types(src)
    write_table(os.path.join(out, "icao_types.tsv"), icao_rows)
    class_rows = make_classes()
    write_table(os.path.join(out, "aircraft_classes.tsv"), class_rows)
    icao_codes = {r[0] for r in icao_rows}
    only_class = [r[0] for r in class_rows if r[0] not in icao_codes]
    print("class designators not in the ICAO type table:", " ".join(only_class))
    missing = [r[0] for r in performance_rows if r[0] not in icao_codes]
    if missing:
        print("performance designators not in the ICAO type table:", " ".join(missing))


if __name__ == "__main__":
    main()
