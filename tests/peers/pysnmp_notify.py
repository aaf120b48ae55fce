#!/usr/bin/python3
"""Sends SNMPv3 notifications with pysnmp, to loopback only.

Usage: pysnmp_notify.py PORT USER AUTH AUTHPASS PRIV PRIVPASS COUNT
AUTH is SHA or MD5, PRIV is AES or DES. Notification i carries an OCTET STRING of i octets,
so the scoped PDU's length, and with it the cipher's padding, differs from one to the next.
"""
import sys

from pysnmp.hlapi import (ContextData, NotificationType, ObjectIdentity, ObjectType,
                          OctetString, SnmpEngine, UdpTransportTarget, UsmUserData,
                          sendNotification, usmAesCfb128Protocol, usmDESPrivProtocol,
                          usmHMACMD5AuthProtocol, usmHMACSHAAuthProtocol)

port, user, auth, auth_pass, priv, priv_pass, count = sys.argv[1:8]
auth_protocol = {"SHA": usmHMACSHAAuthProtocol, "MD5": usmHMACMD5AuthProtocol}[auth]
priv_protocol = {"AES": usmAesCfb128Protocol, "DES": usmDESPrivProtocol}[priv]
engine = SnmpEngine()
for i in range(int(count)):
    error, *_ = next(sendNotification(
        engine, UsmUserData(user, auth_pass, priv_pass, authProtocol=auth_protocol,
                            privProtocol=priv_protocol),
        UdpTransportTarget(("127.0.0.1", int(port)), timeout=1, retries=0),
        ContextData(), "trap",
        NotificationType(ObjectIdentity("1.3.6.1.4.1.38783.0.1")).addVarBinds(
            ObjectType(ObjectIdentity("1.3.6.1.4.1.38783.1.0"), OctetString("x" * i)))))
    if error:
        sys.exit(f"notification {i}: {error}")
