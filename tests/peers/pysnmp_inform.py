#!/usr/bin/python3
"""Sends one inform with pysnmp to a receiver on loopback and waits for its response.

Usage: pysnmp_inform.py PORT 2c COMMUNITY
       pysnmp_inform.py PORT 3 USER AUTH AUTHPASS PRIV PRIVPASS
AUTH is SHA or SHA-256, PRIV is AES or DES. Exits 0 only when the response came and carries
the inform's own varbinds back.
"""
import sys

from pysnmp.hlapi import (CommunityData, ContextData, NotificationType, ObjectIdentity,
                          ObjectType, OctetString, SnmpEngine, UdpTransportTarget, UsmUserData,
                          sendNotification, usmAesCfb128Protocol, usmDESPrivProtocol,
                          usmHMAC192SHA256AuthProtocol, usmHMACSHAAuthProtocol)

VALUE_OID = "1.3.6.1.4.1.38783.1.0"
VALUE = "inform \x00\xff"  # octets that a text round trip would not keep

port, version = sys.argv[1:3]
if version == "2c":
    credentials = CommunityData(sys.argv[3], mpModel=1)
else:
    user, auth, auth_pass, priv, priv_pass = sys.argv[3:8]
    credentials = UsmUserData(
        user, auth_pass, priv_pass,
        authProtocol={"SHA": usmHMACSHAAuthProtocol, "SHA-256": usmHMAC192SHA256AuthProtocol}[auth],
        privProtocol={"AES": usmAesCfb128Protocol, "DES": usmDESPrivProtocol}[priv])
error, status, _, varbinds = next(sendNotification(
    SnmpEngine(), credentials, UdpTransportTarget(("127.0.0.1", int(port)), timeout=1, retries=1),
    ContextData(), "inform",
    NotificationType(ObjectIdentity("1.3.6.1.4.1.38783.0.1")).addVarBinds(
        ObjectType(ObjectIdentity(VALUE_OID), OctetString(VALUE.encode("latin-1"))))))
if error or status:
    sys.exit(f"no response: {error or status.prettyPrint()}")
returned = {str(name): value for name, value in varbinds}
if returned.get(VALUE_OID) != OctetString(VALUE.encode("latin-1")):
    sys.exit(f"the response does not carry the inform's varbinds: {varbinds}")
